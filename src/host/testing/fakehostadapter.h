#pragma once

#include "host/hostadapter.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QSet>

#include <deque>
#include <memory>
#include <vector>

namespace vs::host {

// An in-memory host for the page's unit tests: a small "disk", this run's
// grants, recovery copies, the recent list and preferences, and a window that
// can be asked to close. It keeps the host's rules that the page relies on
// (the grant gate, the recent list's order and length, the close guard) and
// answers with the host's sentences. Answers arrive asynchronously, as the
// real channel's do.
class FakeHostAdapter : public HostAdapter
{
public:
    FakeHostAdapter();
    ~FakeHostAdapter() override;

    // --- What the test arranges ---
    // A file on the fake disk; not granted.
    void putFile(const QString &path, const QByteArray &bytes);
    std::optional<QByteArray> fileBytes(const QString &path) const;
    void removeFile(const QString &path);
    // The operating system handed the file over: granted, queued, announced.
    void deliverOpen(const QString &path);
    // The user's answer to the next file dialog (nothing = cancel). A chosen
    // file is granted, as the real dialogs do.
    void answerNextPick(std::optional<FileHandle> choice);
    // The next call of the named host command fails with this text.
    void failNext(const QString &command, const QString &message);
    // The clock that stamps recovery copies.
    void setNow(const QDateTime &now);
    // The host accepted a project link: it replaces the pending one and the
    // listeners take it.
    void deliverLink(const QString &url);
    // The user clicks the window's close button.
    void requestClose();
    // Schedule file writes wait, as a slow disk would, until released.
    void holdWrites(bool hold) { m_holdWrites = hold; }

    // --- What the test observes ---
    bool dirty() const { return m_dirty; }
    bool windowClosed() const { return m_closed; }
    int printRequests() const { return m_printRequests; }
    // The name the last save dialog suggested.
    QString lastSuggestedName() const { return m_lastSuggestedName; }
    std::optional<QByteArray> recoveryBytes(const QString &key) const;

    // --- HostAdapter ---
    QCoro::Task<Result<std::optional<FileHandle>>> pickFile(std::optional<QString> filter) override;
    QCoro::Task<Result<std::optional<FileHandle>>>
    pickSaveFile(QString suggestedName, std::optional<QString> format) override;
    QCoro::Task<Result<QByteArray>> readFile(FileHandle file) override;
    QCoro::Task<Result<void>> writeFile(FileHandle file, QString text) override;
    QCoro::Task<Result<void>> writeFileBytes(FileHandle file, QByteArray bytes) override;

    QCoro::Task<Result<std::optional<RecoveryCopy>>> probeRecovery(QString key) override;
    QCoro::Task<Result<QByteArray>> readRecovery(QString key) override;
    QCoro::Task<Result<void>> writeRecovery(QString key, QString contents) override;
    QCoro::Task<Result<void>> discardRecovery(QString key) override;

    QCoro::Task<Result<QList<RecentFile>>> recentList() override;
    QCoro::Task<Result<void>> recentAdd(RecentFile entry) override;
    QCoro::Task<Result<void>> recentRemove(QString path) override;

    QCoro::Task<Result<std::optional<QString>>> prefGet(QString key) override;
    QCoro::Task<Result<void>> prefSet(QString key, QString value) override;

    QCoro::Task<Result<void>> closeWindow() override;
    QCoro::Task<> setDirty(bool dirty) override;
    Subscription onCloseRequest(std::function<void()> callback) override;
    Subscription onOpenRequest(std::function<void(const FileHandle &)> callback) override;
    Subscription onProjectLink(std::function<void(const QString &)> callback) override;

    QCoro::Task<Result<void>> print() override;
    QCoro::Task<QString> appVersion() override;

private:
    struct Copy
    {
        QByteArray bytes;
        QDateTime writtenAt;
    };
    struct Listener
    {
        int id;
        std::function<void(const FileHandle &)> callback;
    };

    QCoro::Task<bool> answerLater(); // false when the fake was destroyed meanwhile
    QCoro::Task<bool> writeLater();  // as answerLater, also waiting while writes are held
    std::optional<QString> takeFailure(const QString &command);
    std::optional<QString> gate(const QString &path) const;
    std::optional<QString> recoveryGate(const QString &key) const;
    FileHandle handleFor(const QString &path) const;
    Result<void> write(const QString &command, const QString &path, const QByteArray &bytes);
    Result<void> addRecent(RecentFile entry);
    Result<void> removeRecent(const QString &path);

    QMap<QString, QByteArray> m_disk;
    QSet<QString> m_grants;
    QList<FileHandle> m_pendingOpens;
    std::deque<std::optional<FileHandle>> m_picks;
    QMap<QString, QString> m_failures;
    QMap<QString, Copy> m_recovery;
    QList<RecentFile> m_recent;
    QMap<QString, QString> m_prefs;
    QDateTime m_now;
    bool m_dirty = false;
    bool m_closed = false;
    bool m_holdWrites = false;
    int m_printRequests = 0;
    QString m_lastSuggestedName;
    int m_nextListener = 0;
    std::vector<Listener> m_openListeners;
    std::optional<QString> m_pendingLink;
    std::vector<std::pair<int, std::function<void(const QString &)>>> m_linkListeners;
    std::vector<std::pair<int, std::function<void()>>> m_closeListeners;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QObject m_context;
};

} // namespace vs::host
