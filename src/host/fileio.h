#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <sys/stat.h>

namespace vs::host {

// An operating-system error number. Its text is the system's own description
// followed by the number, the form the page shows after a lead sentence:
// "Permission denied (os error 13)".
struct OsError
{
    int code = 0;

    explicit operator bool() const { return code != 0; }
    QString text() const;
    // The system refused access (as a sandbox or a read-only folder does).
    bool isPermissionDenied() const;
};

OsError lastOsError();

QByteArray nativePath(const QString &path);

// Thin POSIX wrappers that keep errno. Paths are passed as Qt knows them.
OsError readWholeFile(const QString &path, QByteArray &contents);
// Reads from the descriptor's start to its end.
OsError readAllFrom(int fd, QByteArray &contents);
OsError statFile(const QString &path, struct stat &info); // follows symbolic links
OsError lstatFile(const QString &path, struct stat &info);
OsError removeFile(const QString &path);
// Creates the folder and its missing parents; the new folders get `mode`.
OsError makeFolders(const QString &path, mode_t mode);
// Writes all bytes to an open descriptor, retrying short writes.
OsError writeAll(int fd, QByteArrayView bytes, off_t offset);

} // namespace vs::host
