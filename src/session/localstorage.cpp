/*
 * Keeps text values under keys in one JSON object file inside a chosen folder. Each get rereads
 * the whole file, and each set or remove writes a full new copy through QSaveFile. A missing or
 * unparseable file reads as an empty object, so the next set writes a fresh object holding just
 * that key.
 */
#include "session/localstorage.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

namespace vs::session {

namespace {

QJsonObject readObject(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

bool writeObject(const QString &folder, const QString &path, const QJsonObject &object)
{
    // Creates the folder and any missing parents; a folder that already exists counts as success.
    if (!QDir().mkpath(folder))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
    // The target file is replaced only when commit succeeds, so a failed write leaves the old file
    // in place.
    return file.commit();
}

} // namespace

LocalStorage::LocalStorage(QString folder)
    : m_folder(std::move(folder))
{}

QString LocalStorage::standardFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString LocalStorage::filePath() const
{
    return QDir(m_folder).filePath(QStringLiteral("localstorage.json"));
}

std::optional<QString> LocalStorage::get(const QString &key) const
{
    const QJsonValue value = readObject(filePath()).value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

bool LocalStorage::set(const QString &key, const QString &value)
{
    // With no folder, set and remove write nothing and report failure.
    if (m_folder.isEmpty())
        return false;
    QJsonObject object = readObject(filePath());
    object.insert(key, value);
    return writeObject(m_folder, filePath(), object);
}

bool LocalStorage::remove(const QString &key)
{
    if (m_folder.isEmpty())
        return false;
    QJsonObject object = readObject(filePath());
    // A key that is not there counts as success and the file is not rewritten.
    if (!object.contains(key))
        return true;
    object.remove(key);
    return writeObject(m_folder, filePath(), object);
}

} // namespace vs::session
