#include "host/state.h"

#include "host/paths.h"

namespace vs::host {

void Grants::grant(const QString &path)
{
    const QString key = normalize(path);
    if (auto paths = m_paths.lock())
        (*paths)->insert(key);
}

bool Grants::isGranted(const QString &path) const
{
    const QString key = normalize(path);
    auto paths = m_paths.lock();
    return paths && (*paths)->count(key) > 0;
}

void ScopedAccesses::ensure(const QString &normalizedPath, const std::optional<QString> &bookmark)
{
    if (!bookmark)
        return;
    auto accesses = m_accesses.lock();
    if (!accesses || (*accesses)->count(normalizedPath) > 0)
        return;
    // Resolving a bookmark and starting its access needs the macOS sandbox
    // facilities; a build without them holds no access, and the file operation
    // that follows reports the system's own refusal if there is one.
}

void PendingOpens::append(const OpenedFile &file)
{
    if (auto files = m_files.lock())
        (*files)->append(file);
}

QList<OpenedFile> PendingOpens::take()
{
    auto files = m_files.lock();
    if (!files)
        return {};
    QList<OpenedFile> taken;
    taken.swap(**files);
    return taken;
}

QList<OpenedFile> PendingOpens::peek() const
{
    auto files = m_files.lock();
    return files ? **files : QList<OpenedFile>();
}

void PendingLink::set(const QString &link)
{
    if (auto pending = m_link.lock())
        **pending = link;
}

std::optional<QString> PendingLink::take()
{
    auto pending = m_link.lock();
    if (!pending)
        return std::nullopt;
    return std::exchange(**pending, std::nullopt);
}

} // namespace vs::host
