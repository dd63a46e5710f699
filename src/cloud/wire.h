#pragma once

// Small pieces every service call shares: headers, statuses, JSON answers.

#include "cloud/errors.h"
#include "host/httpfacility.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace vs::cloud::wire {

inline void addHeader(host::HttpRequest &request, const char *name, const QByteArray &value)
{
    request.headers.append(qMakePair(QByteArray(name), value));
}

inline bool success(int status)
{
    return status >= 200 && status < 300;
}

// The answer's JSON object, or none when it is not one.
inline std::optional<QJsonObject> jsonObject(const QByteArray &body)
{
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parse);
    if (parse.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

inline QString pathSegment(const QString &id)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

inline QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace vs::cloud::wire
