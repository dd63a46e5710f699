/*
 * Converts the host's file, recovery and recent-file records to and from the command channel's
 * JSON objects. Sizes and times pass through two helpers that map a missing value to null and
 * back, and recent entries are checked with recentFileProblem before recentFileFromJson reads them
 * without further checks.
 */
#include "host/records.h"

#include <QJsonValue>

namespace vs::host {

namespace {

QJsonValue optionalSize(const std::optional<quint64> &size)
{
    // JSON numbers are doubles, so values above 2^53 lose precision on the way out.
    return size ? QJsonValue(static_cast<double>(*size)) : QJsonValue(QJsonValue::Null);
}

std::optional<quint64> sizeFromJson(const QJsonValue &value)
{
    // Negative numbers and non-numbers, null included, count as absent; a fraction is truncated,
    // so 12.7 reads as 12.
    if (!value.isDouble() || value.toDouble() < 0)
        return std::nullopt;
    return static_cast<quint64>(value.toDouble());
}

} // namespace

QJsonObject toJson(const OpenedFile &file)
{
    return QJsonObject{
        {QStringLiteral("path"), file.path},
        {QStringLiteral("name"), file.name},
        {QStringLiteral("sizeBytes"), optionalSize(file.sizeBytes)},
    };
}

QJsonObject toJson(const RecoveryInfo &info)
{
    return QJsonObject{
        {QStringLiteral("writtenAtMs"), static_cast<double>(info.writtenAtMs)},
        {QStringLiteral("sizeBytes"), optionalSize(info.sizeBytes)},
    };
}

QJsonObject toJson(const RecentFile &file)
{
    QJsonObject object{
        {QStringLiteral("path"), file.path},
        {QStringLiteral("name"), file.name},
        {QStringLiteral("openedAt"), file.openedAt},
    };
    // Absent optional keys are left out, not written as null.
    if (file.location)
        object.insert(QStringLiteral("location"), *file.location);
    if (file.bookmark)
        object.insert(QStringLiteral("bookmark"), *file.bookmark);
    return object;
}

std::optional<OpenedFile> openedFileFromJson(const QJsonObject &object)
{
    const QJsonValue path = object.value(QStringLiteral("path"));
    const QJsonValue name = object.value(QStringLiteral("name"));
    if (!path.isString() || !name.isString())
        return std::nullopt;
    return OpenedFile{path.toString(), name.toString(),
                      sizeFromJson(object.value(QStringLiteral("sizeBytes")))};
}

std::optional<RecoveryInfo> recoveryInfoFromJson(const QJsonObject &object)
{
    // The time follows the size reader's rules and is the only required key; a bad sizeBytes alone
    // just leaves the size empty.
    const auto writtenAt = sizeFromJson(object.value(QStringLiteral("writtenAtMs")));
    if (!writtenAt)
        return std::nullopt;
    return RecoveryInfo{*writtenAt, sizeFromJson(object.value(QStringLiteral("sizeBytes")))};
}

std::optional<QString> recentFileProblem(const QJsonObject &object)
{
    // Required keys are checked in this order, so {"path":"a","name":1} reports "name" even when
    // openedAt is missing as well.
    for (const char *key : {"path", "name", "openedAt"}) {
        if (!object.value(QLatin1String(key)).isString())
            return QString::fromLatin1(key);
    }
    for (const char *key : {"location", "bookmark"}) {
        const QJsonValue value = object.value(QLatin1String(key));
        // Undefined means the key is absent; both that and null pass.
        if (!value.isUndefined() && !value.isNull() && !value.isString())
            return QString::fromLatin1(key);
    }
    return std::nullopt;
}

RecentFile recentFileFromJson(const QJsonObject &object)
{
    auto optionalText = [&](const char *key) -> std::optional<QString> {
        const QJsonValue value = object.value(QLatin1String(key));
        // A null optional key reads as nothing, as a missing one does.
        return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
    };
    return RecentFile{
        object.value(QStringLiteral("path")).toString(),
        object.value(QStringLiteral("name")).toString(),
        object.value(QStringLiteral("openedAt")).toString(),
        optionalText("location"),
        optionalText("bookmark"),
    };
}

} // namespace vs::host
