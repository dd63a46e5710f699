/*
 * Tells what kind of schedule a file is, first from its extension and then, for local XML and .pod
 * files, from the root element in the file's first bytes. kindFromName sorts names into the four
 * kinds and marks only .xml as read locally. refineKind decodes the head, skips the prolog to find
 * the root start tag, and can send a local file to the service or let a .pod file be read locally.
 * savedInPlace and suggestedSaveName use the resulting kind to decide how the plan is written
 * back.
 */
#include "session/filekind.h"

#include "mspdi/decode.h"

#include <QSet>

namespace vs::session {

namespace {

const QSet<QString> &listedExtensions()
{
    // Every other extension still gets the kind "mpp". This set only decides whether that
    // extension counts as known.
    static const QSet<QString> listed{
        QStringLiteral(".mpp"),  QStringLiteral(".mpt"),          QStringLiteral(".mpd"),
        QStringLiteral(".mpx"),  QStringLiteral(".xer"),          QStringLiteral(".sdef"),
        QStringLiteral(".gan"),  QStringLiteral(".pod"),          QStringLiteral(".planner"),
        QStringLiteral(".pp"),   QStringLiteral(".fts"),          QStringLiteral(".gnt"),
        QStringLiteral(".bk3"),  QStringLiteral(".ppx"),          QStringLiteral(".cdpx"),
        QStringLiteral(".cdpz"), QStringLiteral(".pc"),           QStringLiteral(".sp"),
        QStringLiteral(".pep"),  QStringLiteral(".schedule_grid")};
    return listed;
}

const QString kMspdiNamespace = QStringLiteral("http://schemas.microsoft.com/project");

// The root start tag's text (from "<" to its ">"), or empty.
QString rootStartTag(const QString &text)
{
    // Processing instructions, comments and declarations are skipped until some other tag appears.
    // "<!--" must be tested before "<!". For example, "<?xml ...?><!-- c --><Project a='1'>" gives
    // "<Project a='1'>".
    qsizetype at = text.indexOf(QLatin1Char('<'));
    while (at >= 0 && at < text.size()) {
        if (text.mid(at, 2) == QLatin1String("<?")) {
            const qsizetype end = text.indexOf(QLatin1String("?>"), at + 2);
            if (end < 0)
                return {};
            at = text.indexOf(QLatin1Char('<'), end + 2);
        } else if (text.mid(at, 4) == QLatin1String("<!--")) {
            const qsizetype end = text.indexOf(QLatin1String("-->"), at + 4);
            if (end < 0)
                return {};
            at = text.indexOf(QLatin1Char('<'), end + 3);
        } else if (text.mid(at, 2) == QLatin1String("<!")) {
            // A declaration; its internal subset in brackets may hold ">".
            qsizetype i = at + 2;
            int depth = 0;
            for (; i < text.size(); ++i) {
                const QChar c = text.at(i);
                if (c == QLatin1Char('['))
                    ++depth;
                else if (c == QLatin1Char(']') && depth > 0)
                    --depth;
                else if (c == QLatin1Char('>') && depth == 0)
                    break;
            }
            if (i >= text.size())
                return {};
            at = text.indexOf(QLatin1Char('<'), i + 1);
        } else {
            const qsizetype end = text.indexOf(QLatin1Char('>'), at);
            // If the probe limit cuts the root tag off, it is returned up to the end of the text,
            // so its name can still be read.
            return end < 0 ? text.mid(at) : text.mid(at, end - at + 1);
        }
    }
    return {};
}

QString tagName(const QString &tag)
{
    // Scanning starts after the "<" and stops at white space, "/" or ">". For example,
    // "<ns:Project a='1'>" gives "ns:Project".
    qsizetype end = 1;
    while (end < tag.size()) {
        const QChar c = tag.at(end);
        if (c.isSpace() || c == QLatin1Char('/') || c == QLatin1Char('>'))
            break;
        ++end;
    }
    return tag.mid(1, end - 1);
}

QString decodedHead(const QByteArray &bytes)
{
    // Only the first kKindProbeBytes are decoded, however large the file is.
    const QByteArray head = bytes.left(kKindProbeBytes);
    const std::string text
        = mspdi::decodeFileBytes(std::string_view(head.constData(), head.size()));
    return QString::fromStdString(text);
}

} // namespace

QString extensionOf(const QString &name)
{
    // The dot is looked for only in the last path part. A name with no dot, or with only a leading
    // dot, has no extension. For example, "dir.v1/Plan.XML" gives ".xml".
    const QString last = name.section(QLatin1Char('/'), -1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return {};
    return last.mid(dot).toLower();
}

FileKind kindFromName(const QString &name)
{
    FileKind kind;
    kind.extension = extensionOf(name);
    const QString &ext = kind.extension;
    if (ext == QLatin1String(".xml")) {
        kind.kind = QStringLiteral("xml");
        kind.local = true;
        kind.known = true;
    } else if (ext == QLatin1String(".xlsx")) {
        kind.kind = QStringLiteral("xlsx");
        kind.known = true;
    } else if (ext == QLatin1String(".csv")) {
        kind.kind = QStringLiteral("csv");
        kind.known = true;
    } else {
        // Anything that is not XML, spreadsheet or CSV goes to the service as "mpp". This includes
        // a name with no extension.
        kind.kind = QStringLiteral("mpp");
        kind.known = listedExtensions().contains(ext);
        kind.primavera = ext == QLatin1String(".xer");
        kind.xmlInside = ext == QLatin1String(".pod");
    }
    return kind;
}

QString rootLocalName(const QString &text)
{
    const QString tag = rootStartTag(text);
    if (tag.isEmpty())
        return {};
    return tagName(tag).section(QLatin1Char(':'), -1);
}

FileKind refineKind(FileKind kind, const QByteArray &bytes)
{
    // Only kinds that are local (from kindFromName, only .xml) and .pod files are looked at. Every
    // other kind keeps its name-based result.
    if (!kind.local && !kind.xmlInside)
        return kind;
    const QString text = decodedHead(bytes);
    const QString tag = rootStartTag(text);
    const QString local = tagName(tag).section(QLatin1Char(':'), -1);
    if (kind.xmlInside) {
        // A .pod file is read locally only when its text starts with markup and its root element
        // is Project.
        if (text.trimmed().startsWith(QLatin1Char('<')) && local == QLatin1String("Project"))
            kind.local = true;
        return kind;
    }
    // An APIBusinessObjects root goes to the service as Primavera, unless its start tag carries
    // kMspdiNamespace. A lower-case project root also goes to the service. Any other root, Project
    // included, stays local.
    if (local == QLatin1String("APIBusinessObjects") && !tag.contains(kMspdiNamespace)) {
        kind.local = false;
        kind.primavera = true;
    } else if (local == QLatin1String("project")) {
        kind.local = false;
    }
    return kind;
}

bool savedInPlace(const FileKind &kind)
{
    return kind.local && kind.extension == QLatin1String(".xml");
}

QString suggestedSaveName(const QString &fileName, const FileKind &kind)
{
    QString base = fileName;
    const QString ext = extensionOf(fileName);
    if (!ext.isEmpty())
        base.chop(ext.size());
    if (base.isEmpty())
        base = QStringLiteral("schedule");
    // A .xml file that refining sent to the service gets a suffixed name instead of its own, so
    // "plan.xml" is not suggested for it. "plan.mpp" gives "plan.xml", and an empty name gives
    // "schedule.xml".
    if (!kind.local && kind.extension == QLatin1String(".xml"))
        return base + QStringLiteral(" (Microsoft Project).xml");
    return base + QStringLiteral(".xml");
}

} // namespace vs::session
