#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace vs::ui {

// When a recent file was opened, as the home screen's list says it: "Opened
// today" (also for a time later today or in the future), "Yesterday", else the
// short month and the day in the locale's order, with the year when it is not
// this year. Empty when `openedAt` is not an ISO 8601 time.
QString openedWhen(const QString &openedAt, const QDateTime &now, const QLocale &locale);

} // namespace vs::ui
