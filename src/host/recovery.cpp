/*
 * Keeps, finds, reads and removes recovery copies of unsaved documents. recoveryLocation maps a
 * key to places: a workspace key gets one JSON file in the recovery folder, named from its checked
 * project and account parts; a granted file path gets a file there named by the SHA-256 of its
 * normalized path, plus a sibling beside the document. Probe and read use whichever existing copy
 * is newer, write tries the sibling before the recovery folder, and discard removes both.
 */
#include "host/recovery.h"

#include "host/atomicwrite.h"
#include "host/fileio.h"
#include "host/files.h"
#include "host/hoststate.h"
#include "host/paths.h"
#include "host/records.h"

#include <QCryptographicHash>

#include <cerrno>

#include <sys/stat.h>

namespace vs::host {

namespace {

// The one answer for a workspace key whose parts fail the checks.
const QString kCannotKeep = QStringLiteral("That project cannot keep a recovery copy.");

// Recovery copies hold the user's unsaved work: readable by the owner only.
constexpr mode_t kCopyMode = 0600;

bool isProjectPart(const QString &part)
{
    const QByteArray bytes = part.toUtf8();
    // Checked after percent decoding, so a decoded "/" or "." never reaches the file name; 1 to 64
    // bytes of ASCII letters, digits, "-" and "_".
    if (bytes.isEmpty() || bytes.size() > 64)
        return false;
    return std::all_of(bytes.cbegin(), bytes.cend(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
               || c == '-' || c == '_';
    });
}

bool isAccountPart(const QString &part)
{
    // Only 1 to 32 lower-case hexadecimal digits; upper-case letters are refused.
    if (part.isEmpty() || part.size() > 32)
        return false;
    return std::all_of(part.cbegin(), part.cend(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
               || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
    });
}

quint64 modifiedMs(const struct stat &info)
{
#if defined(__APPLE__)
    const struct timespec time = info.st_mtimespec;
#else
    const struct timespec time = info.st_mtim;
#endif
    // A negative seconds count reads as 0. Example: 5 s and 250000000 ns give 5250 ms.
    if (time.tv_sec < 0)
        return 0;
    return static_cast<quint64>(time.tv_sec) * 1000 + static_cast<quint64>(time.tv_nsec) / 1000000;
}

} // namespace

// An empty data folder fails before the key is looked at.
Result<RecoveryPlaces> recoveryLocation(HostState &state, const QString &key)
{
    const QString dataFolder = state.locations().dataFolder;
    if (dataFolder.isEmpty()) {
        return Result<RecoveryPlaces>::failure(
            QStringLiteral("The recovery folder could not be found: the system names no "
                           "application data folder for this user."));
    }
    const QString folder = dataFolder + QStringLiteral("/recovery");

    const QString prefix = QLatin1String(kWorkspacePrefix);
    if (key.size() >= prefix.size() && key.startsWith(prefix)) {
        const QString rest = key.mid(prefix.size());
        const qsizetype slash = rest.indexOf(QLatin1Char('/'));
        // The project is what precedes the first "/", or the whole rest; an empty project fails
        // its check. Example: "my%2Dplan/ab12" gives "workspace-my-plan-ab12.json" and no sibling.
        const auto project = percentDecode(rest.left(slash < 0 ? rest.size() : slash).toUtf8());
        if (!project || !isProjectPart(*project))
            return Result<RecoveryPlaces>::failure(kCannotKeep);
        QString name = QStringLiteral("workspace-") + *project;
        if (slash >= 0) {
            const QString account = rest.mid(slash + 1);
            if (!isAccountPart(account))
                return Result<RecoveryPlaces>::failure(kCannotKeep);
            name += QLatin1Char('-') + account;
        }
        return RecoveryPlaces{folder + QLatin1Char('/') + name + QStringLiteral(".json"), {}};
    }

    const auto granted = grantedPath(state, key);
    if (!granted)
        return Result<RecoveryPlaces>::failure(granted.error());
    // Hashing the normalized path gives every spelling of one file the same 64-hex-digit name; the
    // key must still be granted first.
    const QByteArray digest
        = QCryptographicHash::hash(normalize(key).toUtf8(), QCryptographicHash::Sha256).toHex();
    return RecoveryPlaces{
        folder + QStringLiteral("/file-") + QString::fromLatin1(digest) + QStringLiteral(".xml"),
        key + QLatin1String(kSiblingSuffix),
    };
}

std::optional<QString> newestCopy(const RecoveryPlaces &places)
{
    std::optional<QString> newest;
    quint64 newestTime = 0;
    auto consider = [&](const QString &path) {
        struct stat info;
        if (statFile(path, info))
            return;
        const quint64 time = modifiedMs(info);
        // Strictly newer only: with equal times the primary, seen first, stays.
        if (!newest || time > newestTime) {
            newest = path;
            newestTime = time;
        }
    };
    consider(places.primary);
    if (places.sibling)
        consider(*places.sibling);
    return newest;
}

Answer recoveryProbe(HostState &state, const QString &key)
{
    const auto places = recoveryLocation(state, key);
    if (!places)
        return Answer::error(places.error());
    const auto copy = newestCopy(*places);
    if (!copy)
        return Answer::null();
    struct stat info;
    // The chosen copy is statted again for its size; a folder or other non-regular file answers
    // null as if absent.
    if (statFile(*copy, info) || !S_ISREG(info.st_mode))
        return Answer::null();
    return Answer::value(
        toJson(RecoveryInfo{modifiedMs(info), static_cast<quint64>(info.st_size)}));
}

Answer recoveryRead(HostState &state, const QString &key)
{
    const auto places = recoveryLocation(state, key);
    if (!places)
        return Answer::error(places.error());
    const auto copy = newestCopy(*places);
    if (!copy)
        return Answer::error(QStringLiteral("There is no recovery copy to read."));
    QByteArray bytes;
    if (const OsError error = readWholeFile(*copy, bytes))
        return Answer::error(QStringLiteral("The recovery copy could not be read: ")
                             + error.text());
    return Answer::bytes(bytes);
}

Answer recoveryWrite(HostState &state, const QString &key, const QString &contents)
{
    const auto places = recoveryLocation(state, key);
    if (!places)
        return Answer::error(places.error());
    const QByteArray bytes = contents.toUtf8();
    // Success at the sibling ends the write; a copy already in the recovery folder stays, and
    // newestCopy then takes whichever is newer.
    if (places->sibling) {
        const auto failure = writeAtomically(*places->sibling, bytes, kCopyMode);
        if (!failure)
            return Answer::null();
        // The document's folder does not take the copy (a sandbox, a read-only
        // share or volume): the recovery folder does.
        if (!failure->error.isPermissionDenied() && failure->error.code != EROFS)
            return Answer::error(failure->message);
    }
    // The folder is everything before the primary file's last slash, made with owner-only access.
    const QString folder = places->primary.left(places->primary.lastIndexOf(QLatin1Char('/')));
    if (const OsError error = makeFolders(folder, 0700))
        return Answer::error(QStringLiteral("The recovery folder could not be made: ")
                             + error.text());
    if (const auto failure = writeAtomically(places->primary, bytes, kCopyMode))
        return Answer::error(failure->message);
    return Answer::null();
}

Answer recoveryDiscard(HostState &state, const QString &key)
{
    const auto places = recoveryLocation(state, key);
    if (!places)
        return Answer::error(places.error());
    QStringList copies{places->primary};
    if (places->sibling)
        copies.append(*places->sibling);
    for (const QString &copy : copies) {
        const OsError error = removeFile(copy);
        // A missing copy, or one the system refuses to remove, is passed over; any other error
        // stops the loop, so a later copy is not tried.
        if (!error || error.code == ENOENT || error.isPermissionDenied())
            continue;
        return Answer::error(QStringLiteral("The recovery copy could not be removed: ")
                             + error.text());
    }
    return Answer::null();
}

} // namespace vs::host
