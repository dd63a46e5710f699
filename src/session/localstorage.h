#pragma once

#include <QString>

#include <optional>

namespace vs::session {

// The page's small key-value store: one JSON object of text values in
// "localstorage.json" inside a folder. Every call reads or rewrites the whole
// file, so two stores on the same folder never disagree.
class LocalStorage
{
public:
    explicit LocalStorage(QString folder);

    // The application-data folder of this user.
    static QString standardFolder();

    QString filePath() const;

    // Nothing for a missing key, a value that is not text or an unreadable file.
    std::optional<QString> get(const QString &key) const;
    // False when the file could not be written.
    bool set(const QString &key, const QString &value);
    bool remove(const QString &key);

private:
    QString m_folder;
};

} // namespace vs::session
