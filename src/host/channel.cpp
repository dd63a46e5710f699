/*
 * Builds the requests and answers of the command channel. A request holds JSON arguments or raw
 * bytes, and its headers are stored under lower-case names, so lookups ignore case. An answer is
 * JSON, bytes or an error text, and each accessor returns an empty value for the other kinds.
 */
#include "host/channel.h"

namespace vs::host {

Request Request::json(QJsonObject arguments)
{
    return Request{std::move(arguments), {}};
}

Request Request::raw(QByteArray bytes, QMap<QByteArray, QByteArray> headers)
{
    // When two names lower to the same key, the later one in QMap's sorted order wins.
    QMap<QByteArray, QByteArray> lowered;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        lowered.insert(it.key().toLower(), it.value());
    return Request{std::move(bytes), std::move(lowered)};
}

const QJsonObject &Request::arguments() const
{
    // The accessor returns a reference, so a raw request needs an empty object that outlives the
    // call.
    static const QJsonObject none;
    const auto *object = std::get_if<QJsonObject>(&body);
    return object ? *object : none;
}

const QByteArray &Request::bytes() const
{
    static const QByteArray none;
    const auto *raw = std::get_if<QByteArray>(&body);
    return raw ? *raw : none;
}

std::optional<QByteArray> Request::header(const QByteArray &name) const
{
    const auto it = headers.constFind(name.toLower());
    if (it == headers.cend())
        return std::nullopt;
    return it.value();
}

Answer Answer::value(QJsonValue value)
{
    Answer answer;
    answer.m_value = std::move(value);
    return answer;
}

Answer Answer::bytes(QByteArray bytes)
{
    Answer answer;
    answer.m_value = std::move(bytes);
    return answer;
}

Answer Answer::error(QString message)
{
    Answer answer;
    answer.m_value = Failure{std::move(message)};
    return answer;
}

QJsonValue Answer::json() const
{
    const auto *value = std::get_if<QJsonValue>(&m_value);
    return value ? *value : QJsonValue();
}

QByteArray Answer::rawBytes() const
{
    const auto *bytes = std::get_if<QByteArray>(&m_value);
    return bytes ? *bytes : QByteArray();
}

QString Answer::errorText() const
{
    const auto *failure = std::get_if<Failure>(&m_value);
    return failure ? failure->message : QString();
}

} // namespace vs::host
