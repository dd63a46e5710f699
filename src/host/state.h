#pragma once

#include "host/locked.h"
#include "host/records.h"

#include <QList>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>

namespace vs::host {

// The paths the page may read and write in this run: files the user chose in a
// dialog or that the operating system handed over. Keys are normalised, so any
// spelling of a granted file's path is granted too. Never shrinks.
class Grants
{
public:
    void grant(const QString &path);
    bool isGranted(const QString &path) const;

private:
    mutable Locked<std::set<QString>> m_paths;
};

// Security-scoped accesses restored from recent-file bookmarks, one per
// normalised path, held until the process ends. Only a sandboxed macOS build
// has such bookmarks; this build stores none, so ensure() has nothing to start.
class ScopedAccesses
{
public:
    void ensure(const QString &normalizedPath, const std::optional<QString> &bookmark);

private:
    struct Access
    {};
    mutable Locked<std::map<QString, Access>> m_accesses;
};

// Files delivered to the page but not yet taken, oldest first. The queue is
// what carries files that arrive before the page listens (command line, a
// reload), so announcing a file never removes it from here.
class PendingOpens
{
public:
    void append(const OpenedFile &file);
    QList<OpenedFile> take();
    QList<OpenedFile> peek() const;

private:
    mutable Locked<QList<OpenedFile>> m_files;
};

// Whether the open document has unsaved changes; read by the close guard on
// the GUI thread and written by commands on the dispatcher thread.
class Dirty
{
public:
    bool get() const { return m_dirty.load(); }
    void set(bool dirty) { m_dirty.store(dirty); }

private:
    std::atomic<bool> m_dirty{false};
};

// The last project deep link the page has not taken yet.
class PendingLink
{
public:
    void set(const QString &link);
    std::optional<QString> take();

private:
    Locked<std::optional<QString>> m_link;
};

// The sign-in redirect hand-off: armed while the page waits for the browser to
// come back through the URL scheme. The sign-in work fills in its behaviour.
class AuthState
{
public:
    struct HandOff
    {
        bool armed = false;
        bool cancelled = false;
        std::optional<QString> pending; // a redirect URL delivered but not taken
    };

    std::mutex mutex;
    std::condition_variable changed;
    HandOff handOff;
    // Set when a failure escaped while `mutex` was held: the hand-off state is
    // then unknown, so waiters give up and nothing more is delivered.
    std::atomic<bool> poisoned{false};

    // The redirect URI the last start armed, until an await takes it.
    Locked<std::optional<QString>> redirect;
};

} // namespace vs::host
