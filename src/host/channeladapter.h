/*
 * Declares the HostAdapter that page code uses over the dispatcher's command channel. File,
 * recovery, recent-file, preference, window and version operations each return a coroutine task,
 * most of them resolving to a Result. The three on…Request calls register callbacks for
 * host-initiated events and hand back a Subscription. The adapter keeps references to the
 * Dispatcher and HostEvents it is built with, so both must outlive it.
 */
#pragma once

#include "host/hostadapter.h"

#include <QObject>

namespace vs::host {

// Forward declarations are enough here because the adapter stores only references to these types.
class Dispatcher;
class HostEvents;

// The HostAdapter over the real command channel: each operation sends its host
// command through the dispatcher with the arguments the page sends.
class ChannelHostAdapter : public HostAdapter
{
public:
    ChannelHostAdapter(Dispatcher &dispatcher, HostEvents &events);
    ~ChannelHostAdapter() override;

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
    // Unlike most operations, this task carries no Result, so a caller cannot observe whether
    // marking the document dirty failed.
    QCoro::Task<> setDirty(bool dirty) override;
    Subscription onCloseRequest(std::function<void()> callback) override;
    Subscription onOpenRequest(std::function<void(const FileHandle &)> callback) override;
    Subscription onProjectLink(std::function<void(const QString &)> callback) override;

    QCoro::Task<Result<void>> print() override;
    // Returns a plain QString rather than a Result, so there is no error path for the caller to
    // handle.
    QCoro::Task<QString> appVersion() override;

private:
    // Not owned: the adapter neither creates nor destroys these objects.
    Dispatcher &m_dispatcher;
    HostEvents &m_events;
    QObject m_context; // receives host events and answers on the page's thread
};

} // namespace vs::host
