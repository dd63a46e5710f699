#pragma once

#include "host/records.h"
#include "host/result.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>

namespace vs::host {

// A file as the page holds it.
struct FileHandle
{
    QString path;
    QString name;
    std::optional<quint64> sizeBytes;

    friend bool operator==(const FileHandle &, const FileHandle &) = default;
};

// A recovery copy as the page sees it: when it was written, as ISO 8601 text.
struct RecoveryCopy
{
    QString writtenAt;
    std::optional<quint64> sizeBytes;

    friend bool operator==(const RecoveryCopy &, const RecoveryCopy &) = default;
};

// Ends a subscription when destroyed or when cancel() is called.
class Subscription
{
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel)
        : m_cancel(std::move(cancel))
    {}
    Subscription(Subscription &&other) noexcept
        : m_cancel(std::exchange(other.m_cancel, nullptr))
    {}
    Subscription &operator=(Subscription &&other) noexcept
    {
        if (this != &other) {
            cancel();
            m_cancel = std::exchange(other.m_cancel, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription &) = delete;
    Subscription &operator=(const Subscription &) = delete;
    ~Subscription() { cancel(); }

    void cancel()
    {
        if (auto cancel = std::exchange(m_cancel, nullptr))
            cancel();
    }

private:
    std::function<void()> m_cancel;
};

// The page's way to the host. The document session and the cloud layer reach
// native services only through this interface: the real adapter sends the
// host commands, tests may use the fake. Arguments are taken by value because
// the operations are coroutines that outlive their callers' temporaries.
class HostAdapter
{
public:
    virtual ~HostAdapter() = default;

    // files.pick: filter "xml", "binary" or none. Nothing when cancelled.
    virtual QCoro::Task<Result<std::optional<FileHandle>>> pickFile(std::optional<QString> filter)
        = 0;
    // files.pickSave: format "xlsx", "csv", "pdf", "png" or none (Project XML).
    virtual QCoro::Task<Result<std::optional<FileHandle>>>
    pickSaveFile(QString suggestedName, std::optional<QString> format) = 0;
    virtual QCoro::Task<Result<QByteArray>> readFile(FileHandle file) = 0;
    virtual QCoro::Task<Result<void>> writeFile(FileHandle file, QString text) = 0;
    virtual QCoro::Task<Result<void>> writeFileBytes(FileHandle file, QByteArray bytes) = 0;

    // files.recovery: the key is a document path or a workspace pseudo path.
    virtual QCoro::Task<Result<std::optional<RecoveryCopy>>> probeRecovery(QString key) = 0;
    virtual QCoro::Task<Result<QByteArray>> readRecovery(QString key) = 0;
    virtual QCoro::Task<Result<void>> writeRecovery(QString key, QString contents) = 0;
    virtual QCoro::Task<Result<void>> discardRecovery(QString key) = 0;

    // recent: newest first. add() fills in `location` from the path when the entry has none.
    virtual QCoro::Task<Result<QList<RecentFile>>> recentList() = 0;
    virtual QCoro::Task<Result<void>> recentAdd(RecentFile entry) = 0;
    virtual QCoro::Task<Result<void>> recentRemove(QString path) = 0;

    // prefs: nothing for a key never set.
    virtual QCoro::Task<Result<std::optional<QString>>> prefGet(QString key) = 0;
    virtual QCoro::Task<Result<void>> prefSet(QString key, QString value) = 0;

    // window
    virtual QCoro::Task<Result<void>> closeWindow() = 0;
    // Best effort: a failure is ignored.
    virtual QCoro::Task<> setDirty(bool dirty) = 0;
    virtual Subscription onCloseRequest(std::function<void()> callback) = 0;

    // files.onOpenRequest: files announced from now on, then the ones that
    // arrived before anyone listened. Cancelling stops both.
    virtual Subscription onOpenRequest(std::function<void(const FileHandle &)> callback) = 0;

    // links.onProjectLink: the project link the host kept, taken after each
    // "schedule:project-link" event and once right away (a link that arrived
    // before anyone listened). Failures of the take are ignored.
    virtual Subscription onProjectLink(std::function<void(const QString &)> callback) = 0;

    virtual QCoro::Task<Result<void>> print() = 0;

    // The application version; "0.0.0" when the host cannot say.
    virtual QCoro::Task<QString> appVersion() = 0;
};

// The page's part of a recent entry: `location` derived from the path when absent.
RecentFile withLocation(RecentFile entry);

FileHandle toFileHandle(const OpenedFile &file);

} // namespace vs::host
