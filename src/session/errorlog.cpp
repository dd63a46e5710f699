/*
 * Keeps a short list of recent failures as one compact JSON array under a single storage key,
 * newest first. Nothing is cached in the object: every call goes back to the storage. record reads
 * the stored list through entries, prepends the new entry, trims the list and writes the whole
 * array back. entries skips any item without a string message and a string time, so a damaged
 * value reads as fewer entries instead of an error. report renders the same list as plain text.
 */
#include "session/errorlog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vs::session {

ErrorLog::ErrorLog(LocalStorage &storage)
    : m_storage(storage)
{}

QList<ErrorEntry> ErrorLog::entries() const
{
    QList<ErrorEntry> entries;
    // With no stored value the list is empty. The same holds for text that is not a JSON array,
    // because fromJson then returns a document that is not an array.
    const std::optional<QString> stored = m_storage.get(kErrorLogKey);
    if (!stored)
        return entries;
    const QJsonDocument document = QJsonDocument::fromJson(stored->toUtf8());
    if (!document.isArray())
        return entries;
    const QJsonArray array = document.array();
    for (const QJsonValue &value : array) {
        const QJsonObject object = value.toObject();
        const QJsonValue message = object.value(QLatin1String("message"));
        const QJsonValue at = object.value(QLatin1String("at"));
        // Only message and at are required. A missing kind reads as an empty string, and a stack
        // that is not a string is left out.
        if (!message.isString() || !at.isString())
            continue;
        ErrorEntry entry;
        entry.at = at.toString();
        entry.kind = object.value(QLatin1String("kind")).toString();
        entry.message = message.toString();
        const QJsonValue stack = object.value(QLatin1String("stack"));
        if (stack.isString())
            entry.stack = stack.toString();
        entries.append(entry);
    }
    return entries;
}

void ErrorLog::record(const QString &kind,
                      const QString &message,
                      const std::optional<QString> &stack,
                      const QDateTime &now)
{
    ErrorEntry entry;
    // Times are stored in UTC with milliseconds, whatever the time zone of now.
    entry.at = now.toUTC().toString(Qt::ISODateWithMs);
    entry.kind = kind;
    entry.message = message.left(kErrorMessageLimit);
    // An empty stack is stored as no stack, so it adds no empty field and no blank line to the
    // report.
    if (stack && !stack->isEmpty())
        entry.stack = stack->left(kErrorStackLimit);

    QList<ErrorEntry> log = entries();
    // An error thrown in a loop would otherwise push every other entry out.
    if (!log.isEmpty() && log.front().kind == entry.kind && log.front().message == entry.message)
        return;
    log.prepend(entry);
    // With kErrorLogSize 5, the sixth entry pushes out the oldest one, which sits last.
    if (log.size() > kErrorLogSize)
        log.resize(kErrorLogSize);

    QJsonArray array;
    for (const ErrorEntry &each : std::as_const(log)) {
        QJsonObject object{{QStringLiteral("at"), each.at},
                           {QStringLiteral("kind"), each.kind},
                           {QStringLiteral("message"), each.message}};
        if (each.stack)
            object.insert(QStringLiteral("stack"), *each.stack);
        array.append(object);
    }
    m_storage.set(kErrorLogKey,
                  QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
}

QString ErrorLog::report() const
{
    const QList<ErrorEntry> log = entries();
    if (log.isEmpty())
        return QStringLiteral("No errors recorded.");
    // Each entry becomes "[at] (kind) message", with its stack on the following lines. Entries are
    // separated by a blank line.
    QStringList parts;
    for (const ErrorEntry &entry : log) {
        QString text = u'[' + entry.at + QStringLiteral("] (") + entry.kind + QStringLiteral(") ")
                       + entry.message;
        if (entry.stack)
            text += u'\n' + *entry.stack;
        parts.append(text);
    }
    return parts.join(QStringLiteral("\n\n"));
}

} // namespace vs::session
