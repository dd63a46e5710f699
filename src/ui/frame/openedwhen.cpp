#include "ui/frame/openedwhen.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace vs::ui {

namespace {

// The locale's long date without the weekday and with a short month: Qt has
// no date skeletons, and this keeps the locale's order and separators.
QString monthDayFormat(const QLocale &locale, bool withYear)
{
    QString format = locale.dateFormat(QLocale::LongFormat);
    format.remove(QRegularExpression(QStringLiteral("d{4}[,.]?\\s*")));
    format.replace(QRegularExpression(QStringLiteral("M{3,4}")), QStringLiteral("MMM"));
    if (!withYear) {
        format.remove(QRegularExpression(QStringLiteral("[,.]?\\s*y+\\S*")));
        format.remove(QRegularExpression(QStringLiteral("y+[,.]?\\s*")));
    }
    return format.trimmed();
}

} // namespace

QString openedWhen(const QString &openedAt, const QDateTime &now, const QLocale &locale)
{
    const QDateTime opened = QDateTime::fromString(openedAt, Qt::ISODateWithMs);
    if (!opened.isValid())
        return {};
    const QDate day = opened.toLocalTime().date();
    const QDate today = now.toLocalTime().date();
    if (day >= today)
        return QCoreApplication::translate("vs::ui::HomeScreen", "Opened today");
    if (day == today.addDays(-1))
        return QCoreApplication::translate("vs::ui::HomeScreen", "Yesterday");
    return locale.toString(day, monthDayFormat(locale, day.year() != today.year()));
}

} // namespace vs::ui
