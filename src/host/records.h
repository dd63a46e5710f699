#pragma once

#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

namespace vs::host {

// The records that cross the command channel. Their key names are the wire names.

// A file the page may open or write.
struct OpenedFile
{
    QString path;
    QString name;
    std::optional<quint64> sizeBytes; // nothing when the size could not be read

    friend bool operator==(const OpenedFile &, const OpenedFile &) = default;
};

// Facts about the newest recovery copy of a document.
struct RecoveryInfo
{
    quint64 writtenAtMs = 0; // milliseconds since 1970-01-01 UTC; 0 when unknown
    std::optional<quint64> sizeBytes;

    friend bool operator==(const RecoveryInfo &, const RecoveryInfo &) = default;
};

// One entry of the recent-files list; also the grant that survives a restart.
struct RecentFile
{
    QString path;
    QString name;
    QString openedAt; // ISO 8601, as the page wrote it
    std::optional<QString> location;
    std::optional<QString> bookmark; // set by the host only

    friend bool operator==(const RecentFile &, const RecentFile &) = default;
};

QJsonObject toJson(const OpenedFile &file);
QJsonObject toJson(const RecoveryInfo &info);
QJsonObject toJson(const RecentFile &file);

std::optional<OpenedFile> openedFileFromJson(const QJsonObject &object);
std::optional<RecoveryInfo> recoveryInfoFromJson(const QJsonObject &object);

// The name of the first required key that is missing or not text, or of an
// optional key holding something other than text or null; nothing when valid.
std::optional<QString> recentFileProblem(const QJsonObject &object);
// Assumes recentFileProblem() found nothing.
RecentFile recentFileFromJson(const QJsonObject &object);

} // namespace vs::host

Q_DECLARE_METATYPE(vs::host::OpenedFile)
