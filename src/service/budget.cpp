/*
 * Counts and limits per-day uses of a tool by one address inside a single database transaction.
 * Old rows are purged, the day's count is read, and the count is raised by one only while it is
 * under the limit. The result is true only when a use was recorded and the transaction succeeded.
 */
#include "service/store.h"

#include <QSqlQuery>
#include <QVariant>

namespace vs::service {

bool Store::takeDailyUse(const QString &tool, const QString &address, qint64 day, int limit)
{
    bool taken = false;
    const bool written = transaction([&](QSqlDatabase &tx) {
        // Yesterday's counts are kept for addresses whose day is still running.
        QSqlQuery old(tx);
        old.prepare(QStringLiteral("DELETE FROM daily_uses WHERE day < ?"));
        // Rows older than day − 1 are removed: for day 200, rows of day 198 and earlier go.
        old.addBindValue(day - 1);
        QSqlQuery count(tx);
        count.prepare(QStringLiteral(
            "SELECT uses FROM daily_uses WHERE tool = ? AND address = ? AND day = ?"));
        count.addBindValue(tool);
        count.addBindValue(address);
        count.addBindValue(day);
        if (!old.exec() || !count.exec())
            return false;
        const int uses = count.next() ? count.value(0).toInt() : 0;
        // A limit of zero or less always refuses.
        if (uses >= limit)
            return true; // nothing to write; the answer is no
        QSqlQuery add(tx);
        add.prepare(QStringLiteral(
            "INSERT INTO daily_uses (tool, address, day, uses) VALUES (?, ?, ?, 1) "
            "ON CONFLICT (tool, address, day) DO UPDATE SET uses = daily_uses.uses + 1"));
        add.addBindValue(tool);
        add.addBindValue(address);
        add.addBindValue(day);
        taken = add.exec();
        return taken;
    });
    return written && taken;
}

} // namespace vs::service
