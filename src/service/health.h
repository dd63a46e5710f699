#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QStringList>

#include <optional>

namespace vs::service {

// The health teaser of a stored conversion: the plan assessed with the same
// checks as the application's quality drawer, and its resources leveled to
// find who is booked past capacity. None when the stored plan does not read.
// Runs on a worker thread; pure.
std::optional<QJsonObject>
healthTeaserOf(const QByteArray &projectJson, const QStringList &readFields, qint64 todayDay);

} // namespace vs::service
