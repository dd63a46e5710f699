#pragma once

#include "host/records.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace vs::host {

// One key for every way of writing a file's path, also for files that do not
// exist yet: the canonical form of the deepest existing folder with the
// remaining components appended as written. Unchanged when nothing resolves.
QString normalize(const QString &path);

// The last component (trailing separators and "." ignored); nothing for a root,
// an empty path or a path that ends in "..".
std::optional<QString> lastComponent(const QString &path);

// The text after the last dot of the last component; nothing when that
// component has no dot other than a leading one. "Plan." has an empty extension.
std::optional<QString> extensionOf(const QString &path);

// The 23 extensions a schedule may have, in the order the open dialog lists them.
const QStringList &openableExtensions();
bool hasOpenableExtension(const QString &path);

// The local path of a file URL with no host or the host "localhost".
std::optional<QString> localPathOf(const QUrl &url);

// Arguments of a launch as the paths worth delivering: the program itself,
// empty arguments and options are dropped, file URLs (as desktop launchers pass
// them) become their paths, relative paths are joined onto the working
// directory when one is known, and only openable extensions remain.
QStringList openablePathsFromArgs(const QStringList &arguments,
                                  const std::optional<QString> &workingDirectory);

// Percent-escapes decoded byte for byte ("+" stays "+"). Fails on a "%" without
// two hexadecimal digits and on a result that is not UTF-8.
std::optional<QString> percentDecode(QByteArrayView text);

// The page's encoding of a path for the "x-schedule-path" header: every byte of
// the UTF-8 form other than ASCII letters, digits and - _ . ! ~ * ' ( ) escaped.
QByteArray percentEncodePath(const QString &path);

// The record the page gets for a file; the size follows symbolic links.
OpenedFile describe(const QString &path);

// The short folder description the page shows under a recent file's name: the
// last two folder names joined with " / ", or nothing for a bare file name.
std::optional<QString> locationOf(const QString &path);

} // namespace vs::host
