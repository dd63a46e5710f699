#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>

#include <optional>
#include <variant>

namespace vs::host {

// What the page sends with a command: named arguments as a JSON object (the
// usual form; a command without arguments gets an empty object), or raw bytes
// with text headers (only write_schedule_bytes uses that form).
struct Request
{
    std::variant<QJsonObject, QByteArray> body;
    // Header names in lower case; values as the bytes that arrived.
    QMap<QByteArray, QByteArray> headers;

    static Request json(QJsonObject arguments = {});
    static Request raw(QByteArray bytes, QMap<QByteArray, QByteArray> headers = {});

    bool isRaw() const { return body.index() == 1; }
    const QJsonObject &arguments() const;
    const QByteArray &bytes() const;
    // Nothing when the header is absent.
    std::optional<QByteArray> header(const QByteArray &name) const;
};

// A command's answer: a JSON value, raw bytes (the two read commands), or one
// plain-English error text. Never a partial success.
class Answer
{
public:
    static Answer value(QJsonValue value);
    static Answer null() { return value(QJsonValue(QJsonValue::Null)); }
    static Answer bytes(QByteArray bytes);
    static Answer error(QString message);

    bool isError() const { return m_value.index() == 2; }
    bool isBytes() const { return m_value.index() == 1; }
    bool isJson() const { return m_value.index() == 0; }

    // Each accessor answers an empty value for the other kinds.
    QJsonValue json() const;
    QByteArray rawBytes() const;
    QString errorText() const;

private:
    struct Failure
    {
        QString message;
    };
    std::variant<QJsonValue, QByteArray, Failure> m_value;
};

} // namespace vs::host
