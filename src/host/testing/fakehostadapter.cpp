/*
 * Imitates the host side of the app in memory for tests. A map from paths to bytes serves as the
 * disk, and a grant set records the paths opened, picked or written through the app. Recovery
 * copies, preferences and a recent list live in members too. Each asynchronous command first
 * yields to the event loop through answerLater, then consumes any failure queued for its command
 * name, then checks grants, and only then acts. Test-side calls such as putFile, deliverOpen,
 * answerNextPick, setNow and requestClose act at once. m_alive is a shared flag that suspended
 * coroutines and unsubscribe callbacks check, through weak pointers, before touching members.
 */
#include "host/testing/fakehostadapter.h"

#include "host/paths.h"

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>

namespace vs::host {

namespace {

// Recovery keys starting with this prefix skip the grant check.
const QString kWorkspacePrefix = QStringLiteral("velmora-workspace://project/");

} // namespace

// The clock starts at the epoch in UTC, so recovery timestamps stay fixed until setNow changes it.
FakeHostAdapter::FakeHostAdapter()
    : m_now(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC))
{}

// Coroutines and unsubscribe callbacks hold only weak pointers to this flag and check it before
// touching members.
FakeHostAdapter::~FakeHostAdapter()
{
    *m_alive = false;
}

// Placing a file grants nothing. Reads and writes of it pass the gate only once the path is
// opened, picked, written or listed in recent.
void FakeHostAdapter::putFile(const QString &path, const QByteArray &bytes)
{
    m_disk.insert(path, bytes);
}

std::optional<QByteArray> FakeHostAdapter::fileBytes(const QString &path) const
{
    const auto it = m_disk.constFind(path);
    return it == m_disk.cend() ? std::nullopt : std::optional<QByteArray>(*it);
}

void FakeHostAdapter::removeFile(const QString &path)
{
    m_disk.remove(path);
}

// Grants the path, queues the handle and calls the current listeners synchronously. The queue is
// not cleared here, so a later onOpenRequest subscriber also receives opens that were already
// delivered.
void FakeHostAdapter::deliverOpen(const QString &path)
{
    if (!m_disk.contains(path))
        return; // delivery skips anything that is not an existing file
    m_grants.insert(path);
    const FileHandle file = handleFor(path);
    m_pendingOpens.append(file);
    // Iterating a copy keeps the loop valid when a callback unsubscribes.
    const auto listeners = m_openListeners;
    for (const Listener &listener : listeners)
        listener.callback(file);
}

// Answers are consumed in order by pickFile and pickSaveFile alike. An empty choice makes that
// pick report a cancelled dialog.
void FakeHostAdapter::answerNextPick(std::optional<FileHandle> choice)
{
    m_picks.push_back(std::move(choice));
}

// The message is consumed by the next call of that command only.
void FakeHostAdapter::failNext(const QString &command, const QString &message)
{
    m_failures.insert(command, message);
}

void FakeHostAdapter::setNow(const QDateTime &now)
{
    m_now = now;
}

// A clean document closes at once. A dirty one only notifies the close listeners, leaving the
// close to them, for example through closeWindow.
void FakeHostAdapter::requestClose()
{
    if (!m_dirty) {
        m_closed = true;
        return;
    }
    const auto listeners = m_closeListeners;
    for (const auto &listener : listeners)
        listener.second();
}

std::optional<QByteArray> FakeHostAdapter::recoveryBytes(const QString &key) const
{
    const auto it = m_recovery.constFind(key);
    return it == m_recovery.cend() ? std::nullopt : std::optional<QByteArray>(it->bytes);
}

QCoro::Task<bool> FakeHostAdapter::answerLater()
{
    // The real channel never answers before the caller is suspended; neither does the fake.
    // A fake destroyed meanwhile must not be touched again: the caller gives up.
    const std::weak_ptr<bool> alive = m_alive;
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    const auto stillAlive = alive.lock();
    co_return stillAlive &&*stillAlive;
}

// After the first yield, polls every 5 ms while m_holdWrites is set, so a test can keep writes in
// flight and release them later.
QCoro::Task<bool> FakeHostAdapter::writeLater()
{
    const std::weak_ptr<bool> alive = m_alive;
    bool stillAlive = co_await answerLater();
    while (stillAlive && m_holdWrites) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        const auto held = alive.lock();
        stillAlive = held && *held;
    }
    co_return stillAlive;
}

// One-shot: the failure is removed as it is returned.
std::optional<QString> FakeHostAdapter::takeFailure(const QString &command)
{
    const auto it = m_failures.find(command);
    if (it == m_failures.end())
        return std::nullopt;
    const QString message = *it;
    m_failures.erase(it);
    return message;
}

// An empty result means allowed. A path passes when it was granted or when it appears in the
// recent list.
std::optional<QString> FakeHostAdapter::gate(const QString &path) const
{
    if (m_grants.contains(path))
        return std::nullopt;
    for (const RecentFile &file : m_recent) {
        if (file.path == path)
            return std::nullopt;
    }
    return QStringLiteral("That file was not opened through the app.");
}

std::optional<QString> FakeHostAdapter::recoveryGate(const QString &key) const
{
    if (key.startsWith(kWorkspacePrefix))
        return std::nullopt;
    return gate(key);
}

// The name is the last path component, or the whole path when there is none. The size is empty
// when no file exists yet at that path, as with a new save target.
FileHandle FakeHostAdapter::handleFor(const QString &path) const
{
    const auto bytes = fileBytes(path);
    return FileHandle{path, lastComponent(path).value_or(path),
                      bytes ? std::optional<quint64>(static_cast<quint64>(bytes->size()))
                            : std::nullopt};
}

// Checks run in this order: host gone, queued failure, queued answer. With no answer queued, the
// pick reports cancellation. The chosen path is granted even when no file exists there, and the
// returned name and size come from the fake disk rather than from the queued handle.
QCoro::Task<Result<std::optional<FileHandle>>> FakeHostAdapter::pickFile(std::optional<QString>)
{
    using Picked = Result<std::optional<FileHandle>>;
    const bool alive = co_await answerLater();
    if (!alive)
        co_return Result<std::optional<FileHandle>>::failure(QStringLiteral("The host is gone."));
    if (const auto failure = takeFailure(QStringLiteral("pick_schedule_file")))
        co_return Picked::failure(*failure);
    if (m_picks.empty())
        co_return std::optional<FileHandle>();
    const std::optional<FileHandle> choice = m_picks.front();
    m_picks.pop_front();
    if (!choice)
        co_return std::optional<FileHandle>();
    m_grants.insert(choice->path);
    co_return std::optional<FileHandle>(handleFor(choice->path));
}

QCoro::Task<Result<std::optional<FileHandle>>>
FakeHostAdapter::pickSaveFile(QString suggestedName, std::optional<QString> format)
{
    using Picked = Result<std::optional<FileHandle>>;
    m_lastSuggestedName = suggestedName;
    const bool alive = co_await answerLater();
    if (!alive)
        co_return Result<std::optional<FileHandle>>::failure(QStringLiteral("The host is gone."));
    if (const auto failure = takeFailure(QStringLiteral("pick_save_file")))
        co_return Picked::failure(*failure);
    if (m_picks.empty())
        co_return std::optional<FileHandle>();
    const std::optional<FileHandle> choice = m_picks.front();
    m_picks.pop_front();
    if (!choice)
        co_return std::optional<FileHandle>();
    QString path = choice->path;
    // Example: "/tmp/plan" with format "csv" becomes "/tmp/plan.csv". With no format, or "txt", it
    // becomes "/tmp/plan.xml". A path that already has an extension is kept as it is.
    if (!extensionOf(path)) {
        const bool known = format == QStringLiteral("xlsx") || format == QStringLiteral("csv")
                           || format == QStringLiteral("pdf") || format == QStringLiteral("png");
        path += QLatin1Char('.') + (known ? *format : QStringLiteral("xml"));
    }
    m_grants.insert(path);
    co_return std::optional<FileHandle>(handleFor(path));
}

QCoro::Task<Result<QByteArray>> FakeHostAdapter::readFile(FileHandle file)
{
    const bool alive = co_await answerLater();
    if (!alive)
        co_return Result<QByteArray>::failure(QStringLiteral("The host is gone."));
    if (const auto failure = takeFailure(QStringLiteral("read_schedule_file")))
        co_return Result<QByteArray>::failure(*failure);
    // The gate runs before the existence check, so an ungranted path is refused whether or not a
    // file exists there.
    if (const auto refused = gate(file.path))
        co_return Result<QByteArray>::failure(*refused);
    const auto bytes = fileBytes(file.path);
    if (!bytes) {
        co_return Result<QByteArray>::failure(
            QStringLiteral("It is no longer at ") + file.path
            + QStringLiteral(". It may have been moved, renamed or deleted."));
    }
    co_return *bytes;
}

// The text is stored as its UTF-8 bytes.
QCoro::Task<Result<void>> FakeHostAdapter::writeFile(FileHandle file, QString text)
{
    const bool alive = co_await writeLater();
    if (!alive)
        co_return Result<void>::failure(QStringLiteral("The host is gone."));
    co_return write(QStringLiteral("write_schedule_file"), file.path, text.toUtf8());
}

QCoro::Task<Result<void>> FakeHostAdapter::writeFileBytes(FileHandle file, QByteArray bytes)
{
    const bool alive = co_await writeLater();
    if (!alive)
        co_return Result<void>::failure(QStringLiteral("The host is gone."));
    co_return write(QStringLiteral("write_schedule_bytes"), file.path, bytes);
}

// Shared by both write commands. The path must already be granted or listed in recent. The write
// creates or overwrites the file and grants the path.
Result<void>
FakeHostAdapter::write(const QString &command, const QString &path, const QByteArray &bytes)
{
    if (const auto failure = takeFailure(command))
        return Result<void>::failure(*failure);
    if (const auto refused = gate(path))
        return Result<void>::failure(*refused);
    m_grants.insert(path);
    m_disk.insert(path, bytes);
    return {};
}

// A missing copy is success with an empty optional. The timestamp is the fake clock at write time,
// given as UTC ISO text with milliseconds.
QCoro::Task<Result<std::optional<RecoveryCopy>>> FakeHostAdapter::probeRecovery(QString key)
{
    using Probed = Result<std::optional<RecoveryCopy>>;
    const bool alive = co_await answerLater();
    if (!alive)
        co_return Result<std::optional<RecoveryCopy>>::failure(QStringLiteral("The host is gone."));
    if (const auto failure = takeFailure(QStringLiteral("recovery_probe")))
        co_return Probed::failure(*failure);
    if (const auto refused = recoveryGate(key))
        co_return Probed::failure(*refused);
    const auto it = m_recovery.constFind(key);
    if (it == m_recovery.cend())
        co_return std::optional<RecoveryCopy>();
    co_return std::optional<RecoveryCopy>(RecoveryCopy{
        it->writtenAt.toUTC().toString(Qt::ISODateWithMs), static_cast<quint64>(it->bytes.size())});
}

QCoro::Task<Result<QByteArray>> FakeHostAdapter::readRecovery(QString key)
{
    const bool alive = co_await answerLater();
    if (!alive)
        co_return Result<QByteArray>::failure(QStringLiteral("The host is gone."));
    if (const auto failure = takeFailure(QStringLiteral("recovery_read")))
        co_return Result<QByteArray>::failure(*failure);
    if (const auto refused = recoveryGate(key))
        co_return Result<QByteArray>::failure(*refused);
    const auto bytes = recoveryBytes(key);
    if (!bytes)
        co_return Result<QByteArray>::failure(QStringLiteral("There is no recovery copy to read."));
    co_return *bytes;
}

// Stamps the copy with the current fake clock and replaces any earlier copy under the same key.
QCoro::Task<Result<void>> FakeHostAdapter::writeRecovery(QString key, QString contents)
{
    const bool alive = co_await answerLater();
    if (!alive)
        co_return Result<void>::failure(QStringLiteral("The host is gone."));
    if (const auto failure = takeFailure(QStringLiteral("recovery_write")))
        co_return Result<void>::failure(*failure);
    if (const auto refused = recoveryGate(key))
        co_return Result<void>::failure(*refused);
    m_recovery.insert(key, Copy{contents.toUtf8(), m_now});
    co_return Result<void>();
}

QCoro::Task<Result<void>> FakeHostAdapter::discardRecovery(QString key)
{
    const bool alive = co_await answerLater();
    if (!alive)
        co_return Result<void>::failure(QStringLiteral("The host is gone."));
    if (const auto failure = takeFailure(QStringLiteral("recovery_discard")))
        co_return Result<void>::failure(*failure);
    if (const auto refused = recoveryGate(key))
        co_return Result<void>::failure(*refused);
    m_recovery.remove(key);
    co_return Result<void>();
}

// There is no failure hook for this command; it fails only when the fake is gone.
QCoro::Task<Result<QList<RecentFile>>> FakeHostAdapter::recentList()
{
    const bool alive = co_await answerLater();
    if (!alive)
        co_return Result<QList<RecentFile>>::failure(QStringLiteral("The host is gone."));
    // A copy on purpose: QCoro 0.8 moves from an lvalue named in co_return.
    co_return QList<RecentFile>(m_recent);
}

QCoro::Task<Result<void>> FakeHostAdapter::recentAdd(RecentFile entry)
{
    const bool alive = co_await answerLater();
    if (!alive)
        co_return Result<void>::failure(QStringLiteral("The host is gone."));
    co_return addRecent(entry);
}

QCoro::Task<Result<void>> FakeHostAdapter::recentRemove(QString path)
{
    const bool alive = co_await answerLater();
    if (!alive)
        co_return Result<void>::failure(QStringLiteral("The host is gone."));
    co_return removeRecent(path);
}

// Requires a grant; membership in the recent list is not enough. The entry passes through
// withLocation and loses its bookmark. As in Store, an entry with the same path moves to the
// front, and the list is capped at 12.
Result<void> FakeHostAdapter::addRecent(RecentFile entry)
{
    if (const auto failure = takeFailure(QStringLiteral("recent_add")))
        return Result<void>::failure(*failure);
    if (!m_grants.contains(entry.path))
        return Result<void>::failure(
            QStringLiteral("Only a file opened through the app can be added to Recent."));
    entry = withLocation(std::move(entry));
    entry.bookmark.reset();
    m_recent.removeIf([&](const RecentFile &file) { return file.path == entry.path; });
    m_recent.prepend(entry);
    while (m_recent.size() > 12)
        m_recent.removeLast();
    return {};
}

Result<void> FakeHostAdapter::removeRecent(const QString &path)
{
    if (const auto failure = takeFailure(QStringLiteral("recent_remove")))
        return Result<void>::failure(*failure);
    m_recent.removeIf([&](const RecentFile &file) { return file.path == path; });
    return {};
}

// Has no failure hook and no gate.
QCoro::Task<Result<std::optional<QString>>> FakeHostAdapter::prefGet(QString key)
{
    const bool alive = co_await answerLater();
    if (!alive)
        co_return Result<std::optional<QString>>::failure(QStringLiteral("The host is gone."));
    const auto it = m_prefs.constFind(key);
    co_return it == m_prefs.cend() ? std::optional<QString>() : std::optional<QString>(*it);
}

QCoro::Task<Result<void>> FakeHostAdapter::prefSet(QString key, QString value)
{
    const bool alive = co_await answerLater();
    if (!alive)
        co_return Result<void>::failure(QStringLiteral("The host is gone."));
    // The store keeps a change in memory even when writing the file fails.
    m_prefs.insert(key, value);
    if (const auto failure = takeFailure(QStringLiteral("store_set")))
        co_return Result<void>::failure(*failure);
    co_return Result<void>();
}

// Clears the dirty flag as well, so a later requestClose closes without calling listeners.
QCoro::Task<Result<void>> FakeHostAdapter::closeWindow()
{
    const bool alive = co_await answerLater();
    if (!alive)
        co_return Result<void>::failure(QStringLiteral("The host is gone."));
    if (const auto failure = takeFailure(QStringLiteral("close_window")))
        co_return Result<void>::failure(*failure);
    m_dirty = false;
    m_closed = true;
    co_return Result<void>();
}

// A queued failure keeps the old flag silently; the caller sees no error.
QCoro::Task<> FakeHostAdapter::setDirty(bool dirty)
{
    const bool alive = co_await answerLater();
    if (!alive)
        co_return;
    if (takeFailure(QStringLiteral("set_document_dirty")))
        co_return;
    m_dirty = dirty;
}

// Ids come from one counter shared by all listener kinds. The returned unsubscribe does nothing
// once the fake is destroyed.
Subscription FakeHostAdapter::onCloseRequest(std::function<void()> callback)
{
    const int id = m_nextListener++;
    m_closeListeners.emplace_back(id, std::move(callback));
    return Subscription([this, id, alive = std::weak_ptr<bool>(m_alive)] {
        if (alive.lock())
            std::erase_if(m_closeListeners,
                          [id](const auto &listener) { return listener.first == id; });
    });
}

Subscription FakeHostAdapter::onOpenRequest(std::function<void(const FileHandle &)> callback)
{
    const int id = m_nextListener++;
    m_openListeners.push_back(Listener{id, callback});
    // On the next event-loop turn, if this listener is still subscribed, it receives every open
    // delivered before it subscribed. Emptying the queue means only the first such listener gets
    // them.
    QMetaObject::invokeMethod(
        &m_context,
        [this, id, callback] {
            const bool listening
                = std::any_of(m_openListeners.cbegin(), m_openListeners.cend(),
                              [id](const Listener &listener) { return listener.id == id; });
            if (!listening)
                return;
            const QList<FileHandle> pending = std::exchange(m_pendingOpens, {});
            for (const FileHandle &file : pending)
                callback(file);
        },
        Qt::QueuedConnection);
    return Subscription([this, id, alive = std::weak_ptr<bool>(m_alive)] {
        if (alive.lock())
            std::erase_if(m_openListeners,
                          [id](const Listener &listener) { return listener.id == id; });
    });
}

// A link delivered while no one listens stays in the slot until a later onProjectLink takes it.
void FakeHostAdapter::deliverLink(const QString &url)
{
    m_pendingLink = url;
    // The event reaches every listener; the first take empties the slot.
    const auto listeners = m_linkListeners;
    for (const auto &listener : listeners) {
        QMetaObject::invokeMethod(
            &m_context,
            [this, callback = listener.second] {
                if (const auto link = std::exchange(m_pendingLink, std::nullopt))
                    callback(*link);
            },
            Qt::QueuedConnection);
    }
}

// A new listener takes, on the next event-loop turn, any link still left by an earlier
// deliverLink.
Subscription FakeHostAdapter::onProjectLink(std::function<void(const QString &)> callback)
{
    const int id = m_nextListener++;
    m_linkListeners.emplace_back(id, callback);
    QMetaObject::invokeMethod(
        &m_context,
        [this, id, callback] {
            const bool listening = std::any_of(m_linkListeners.cbegin(), m_linkListeners.cend(),
                                               [id](const auto &l) { return l.first == id; });
            if (!listening)
                return;
            if (const auto link = std::exchange(m_pendingLink, std::nullopt))
                callback(*link);
        },
        Qt::QueuedConnection);
    return Subscription([this, id, alive = std::weak_ptr<bool>(m_alive)] {
        if (alive.lock())
            std::erase_if(m_linkListeners, [id](const auto &l) { return l.first == id; });
    });
}

// Only counts the request, so tests can check how many prints were asked for.
QCoro::Task<Result<void>> FakeHostAdapter::print()
{
    const bool alive = co_await answerLater();
    if (!alive)
        co_return Result<void>::failure(QStringLiteral("The host is gone."));
    if (const auto failure = takeFailure(QStringLiteral("print_window")))
        co_return Result<void>::failure(*failure);
    ++m_printRequests;
    co_return Result<void>();
}

// A queued failure yields a different fixed string instead of an error. A destroyed fake yields an
// empty string.
QCoro::Task<QString> FakeHostAdapter::appVersion()
{
    const bool alive = co_await answerLater();
    if (!alive)
        co_return QString();
    if (takeFailure(QStringLiteral("app_version")))
        co_return QStringLiteral("0.0.0");
    co_return QStringLiteral("0.1.22");
}

} // namespace vs::host
