#pragma once

#include <QByteArray>
#include <QJsonObject>

#include <optional>

namespace vs::service {

// The resource leveler's report on a stored plan: who is booked past capacity
// week by week, and the later starts that fix it. None when the stored plan
// does not read. Runs on a worker thread; pure.
std::optional<QJsonObject> levelingReportOf(const QByteArray &projectJson, qint64 todayDay);

} // namespace vs::service
