#pragma once

#include "host/hostadapter.h"

#include <QByteArray>
#include <QString>

namespace vs::session {

using host::FileHandle;

// What kind of schedule a file is: from its name, then refined from its first
// bytes. "mpp" stands for every schedule format the service must convert.
struct FileKind
{
    QString kind; // "xml", "xlsx", "csv" or "mpp"
    bool local = false;
    QString extension; // lower case with its dot, or empty
    bool known = false;
    bool primavera = false;
    bool xmlInside = false;

    friend bool operator==(const FileKind &, const FileKind &) = default;
};

// How much of a file is enough to tell its root element.
inline constexpr qsizetype kKindProbeBytes = 64 * 1024;

QString extensionOf(const QString &name);
FileKind kindFromName(const QString &name);
// The local name of the root element of an XML text, or empty.
QString rootLocalName(const QString &text);
// Refines a local or .pod kind from the file's first bytes (at most 64 KiB are looked at).
FileKind refineKind(FileKind kind, const QByteArray &bytes);
// Only a Project XML file named .xml is written over in place.
bool savedInPlace(const FileKind &kind);
// The name a save picker suggests for the document.
QString suggestedSaveName(const QString &fileName, const FileKind &kind);

} // namespace vs::session
