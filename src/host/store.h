#pragma once

#include "host/records.h"
#include "host/result.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace vs::host {

struct Locations;

// The settings and recent-files store: one small JSON file per user, loaded
// once and written back whole after every change. The recent list doubles as
// the grant that lets the page reopen a file in a later run without a dialog.
class Store
{
public:
    static constexpr int kMaxRecent = 12;

    // "schedule.json" in the configuration folder, or in "velmora-schedule"
    // inside the temporary folder when the configuration folder is unknown.
    static QString filePathFor(const Locations &locations);

    // Never fails: a missing, unreadable or malformed file starts an empty store.
    explicit Store(QString filePath);
    ~Store();
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    QString filePath() const { return m_filePath; }

    QList<RecentFile> recent() const;
    std::optional<QString> get(const QString &key) const;
    Result<void> set(const QString &key, const QString &value);
    Result<void> addRecent(const RecentFile &entry);
    Result<void> removeRecent(const QString &path);

private:
    struct Guarded;

    QString m_filePath;
    std::unique_ptr<Guarded> m_guarded;
};

} // namespace vs::host
