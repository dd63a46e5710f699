#pragma once

#include <QString>

#include <vector>

namespace vs::service {

// The templates shipped with the service, the same for every organisation.
struct SystemTemplate
{
    QString id;
    QString name;
    QString description;
    QString category;
    QString xml;
};
const std::vector<SystemTemplate> &systemTemplates();

} // namespace vs::service
