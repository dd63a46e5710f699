// When the recovery copy was written, as the recovery question says it.

#include "session/dialogs.h"

#include <QLocale>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace vs::session::test {
namespace {

using namespace Qt::StringLiterals;

TEST(WrittenWhen, HoursAndMinutesTodayOtherwiseTheDayAndMonth)
{
    struct Case
    {
        QLocale locale;
        QDateTime written;
        QString expected;
    };
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDateTime now(QDate(2026, 12, 15), QTime(18, 0), zone);
    const Case cases[] = {
        // The C locale's short form has seconds; the question never shows them.
        {QLocale::c(), QDateTime(QDate(2026, 12, 15), QTime(14, 5, 33), zone), u"today at 14:05"_s},
        {QLocale::c(), QDateTime(QDate(2026, 3, 3), QTime(9, 10, 2), zone), u"3 Mar at 09:10"_s},
        {QLocale::c(), QDateTime(QDate(2025, 3, 3), QTime(9, 10), zone), u"3 Mar 2025 at 09:10"_s},
        {QLocale(QLocale::English, QLocale::UnitedStates),
         QDateTime(QDate(2026, 12, 15), QTime(14, 5, 33), zone), u"today at 2:05 PM"_s},
    };
    const QLocale saved;
    for (const Case &c : cases) {
        QLocale::setDefault(c.locale);
        // Newer locale data puts a narrow space before "PM".
        EXPECT_EQ(writtenWhen(c.written, now).replace(QChar(0x202f), u' '), c.expected)
            << c.expected.toStdString();
    }
    QLocale::setDefault(saved);
}

} // namespace
} // namespace vs::session::test
