#include "host/locations.h"

#include <QStandardPaths>

#include "vs_config.h"

namespace vs::host {

namespace {

QString underIdentifier(QStandardPaths::StandardLocation base)
{
    const QString folder = QStandardPaths::writableLocation(base);
    if (folder.isEmpty())
        return {};
    return folder + QLatin1Char('/') + QStringLiteral(VS_APP_ID);
}

} // namespace

Locations Locations::standard()
{
    // The generic locations, not the Qt application ones: the folder is named
    // after the identifier alone, whatever the organisation name says.
#if defined(Q_OS_MACOS)
    const QString support = underIdentifier(QStandardPaths::GenericDataLocation);
    return {support, support};
#else
    return {underIdentifier(QStandardPaths::GenericConfigLocation),
            underIdentifier(QStandardPaths::GenericDataLocation)};
#endif
}

} // namespace vs::host
