/*
 * Turns the paths and file URLs the host meets into the forms it needs: a canonical key that also
 * covers files not yet created, the last name and its extension, the openable paths among launch
 * arguments, percent escapes for the page's header, and the folder label and size record the page
 * shows. normalize climbs with the private parentOf and lastComponent until realpath resolves a
 * folder. Only canonical, normalize and describe ask the file system; everything else is text
 * work.
 */
#include "host/paths.h"

#include "host/fileio.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

#include <climits>
#include <cstdlib>

namespace vs::host {

namespace {

// realpath resolves symbolic links, "." and "..", and fails when any component is missing; that
// failure is what makes normalize step up a level. A relative path resolves against the process's
// working directory.
std::optional<QString> canonical(const QString &path)
{
    if (path.isEmpty())
        return std::nullopt;
    char resolved[PATH_MAX];
    if (!::realpath(nativePath(path).constData(), resolved))
        return std::nullopt;
    return QFile::decodeName(resolved);
}

// The path without its last component, as written; empty when there is no parent.
QString parentOf(QString path)
{
    // Trailing slashes and "/." endings go first, so "/a/b/./" counts as "/a/b"; the size checks
    // keep "/" and "/." from being chopped to nothing.
    for (;;) {
        while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
            path.chop(1);
        if (path.endsWith(QLatin1String("/.")) && path.size() > 2)
            path.chop(2);
        else
            break;
    }
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return {};
    if (slash == 0)
        return path == QLatin1String("/") ? QString() : QStringLiteral("/");
    return path.left(slash);
}

} // namespace

std::optional<QString> lastComponent(const QString &path)
{
    // Example: "/a/b/./" gives "b", "/a/.." gives nothing, and "/" has no pieces at all.
    const QStringList pieces = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (auto it = pieces.crbegin(); it != pieces.crend(); ++it) {
        if (*it == QLatin1String("."))
            continue;
        if (*it == QLatin1String(".."))
            return std::nullopt;
        return *it;
    }
    return std::nullopt;
}

QString normalize(const QString &path)
{
    QStringList tail; // components that do not exist yet, outermost first
    QString rest = path;
    for (;;) {
        // Example: for "/home/u/new/plan.xml" where only "/home/u" exists, new and plan.xml are
        // collected and appended to the canonical "/home/u"; the slash check avoids "//" when the
        // resolved folder is "/".
        if (const auto resolved = canonical(rest)) {
            QString result = *resolved;
            for (const QString &component : tail) {
                if (!result.endsWith(QLatin1Char('/')))
                    result += QLatin1Char('/');
                result += component;
            }
            return result;
        }
        const auto name = lastComponent(rest);
        // A ".." in an unresolved part cannot be appended as written, so the path comes back
        // unchanged; so does a relative path whose first component never resolves.
        if (!name)
            return path;
        tail.prepend(*name);
        rest = parentOf(rest);
        if (rest.isEmpty())
            return path;
    }
}

std::optional<QString> extensionOf(const QString &path)
{
    const auto name = lastComponent(path);
    if (!name)
        return std::nullopt;
    const qsizetype dot = name->lastIndexOf(QLatin1Char('.'));
    // A dot at index 0 is a hidden file's leading dot: ".bashrc" has no extension, "a.b.mpp" gives
    // "mpp", "Plan." gives an empty one.
    if (dot <= 0)
        return std::nullopt;
    return name->mid(dot + 1);
}

const QStringList &openableExtensions()
{
    static const QStringList extensions = {
        QStringLiteral("mpp"),     QStringLiteral("mpt"),
        QStringLiteral("mpd"),     QStringLiteral("mpx"),
        QStringLiteral("xer"),     QStringLiteral("sdef"),
        QStringLiteral("gan"),     QStringLiteral("pod"),
        QStringLiteral("planner"), QStringLiteral("pp"),
        QStringLiteral("fts"),     QStringLiteral("gnt"),
        QStringLiteral("bk3"),     QStringLiteral("ppx"),
        QStringLiteral("cdpx"),    QStringLiteral("cdpz"),
        QStringLiteral("pc"),      QStringLiteral("sp"),
        QStringLiteral("pep"),     QStringLiteral("schedule_grid"),
        QStringLiteral("xlsx"),    QStringLiteral("csv"),
        QStringLiteral("xml"),
    };
    return extensions;
}

bool hasOpenableExtension(const QString &path)
{
    const auto extension = extensionOf(path);
    if (!extension || extension->isEmpty())
        return false;
    // ASCII lower-casing only: no locale may turn a non-ASCII letter into a match.
    QString lowered = *extension;
    for (QChar &c : lowered) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return openableExtensions().contains(lowered);
}

std::optional<QString> localPathOf(const QUrl &url)
{
    // Any host but an empty one or localhost (in any case) names another machine; the path is
    // fully decoded, so "%20" becomes a space.
    if (url.scheme() != QLatin1String("file"))
        return std::nullopt;
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const QString path = url.path(QUrl::FullyDecoded);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

QStringList openablePathsFromArgs(const QStringList &arguments,
                                  const std::optional<QString> &workingDirectory)
{
    QStringList paths;
    // Index 0 is the program. Every argument starting with "-" counts as an option, so a file
    // named that way is dropped too.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument.isEmpty() || argument.startsWith(QLatin1Char('-')))
            continue;
        QString path = argument;
        if (argument.startsWith(QLatin1String("file:"))) {
            const auto local = localPathOf(QUrl(argument));
            if (!local)
                continue;
            path = *local;
        }
        // Example: "plan.mpp" with working directory "/home/u" becomes "/home/u/plan.mpp"; with no
        // known directory it stays relative.
        if (!path.startsWith(QLatin1Char('/')) && workingDirectory
            && !workingDirectory->isEmpty()) {
            path = *workingDirectory;
            if (!path.endsWith(QLatin1Char('/')))
                path += QLatin1Char('/');
            path += argument;
        }
        if (hasOpenableExtension(path))
            paths.append(path);
    }
    return paths;
}

std::optional<QString> percentDecode(QByteArrayView text)
{
    auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '%') {
            bytes.append(c);
            continue;
        }
        // For "%41" at index 0 the guard passes because index 2 is inside the text; a trailing
        // "%4" fails.
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.append(static_cast<char>(high * 16 + low));
        i += 2;
    }
    // Escapes are gathered as raw bytes first so a character written as several escapes decodes as
    // one; the error check rejects bytes that are not UTF-8.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

QByteArray percentEncodePath(const QString &path)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray encoded;
    // Example: "/a b" becomes "%2Fa%20b"; the slash is escaped too, and hex digits are upper case.
    for (const char c : path.toUtf8()) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z')
                                || (byte >= '0' && byte <= '9') || byte == '-' || byte == '_'
                                || byte == '.' || byte == '!' || byte == '~' || byte == '*'
                                || byte == '\'' || byte == '(' || byte == ')';
        if (unreserved) {
            encoded.append(c);
        } else {
            encoded.append('%');
            encoded.append(hex[byte >> 4]);
            encoded.append(hex[byte & 0x0F]);
        }
    }
    return encoded;
}

OpenedFile describe(const QString &path)
{
    OpenedFile file;
    file.path = path;
    file.name = lastComponent(path).value_or(path);
    struct stat info;
    // A false result from statFile means the stat worked; otherwise sizeBytes stays empty and the
    // record still has path and name.
    if (!statFile(path, info))
        file.sizeBytes = static_cast<quint64>(info.st_size);
    return file;
}

std::optional<QString> locationOf(const QString &path)
{
    static const QRegularExpression separators(QStringLiteral("[/\\\\]+"));
    // Runs of "/" or "\" count as one separator. Example: "/home/u/docs/plan.xml" gives "u /
    // docs", "/docs/plan.xml" gives "docs", "plan.xml" gives nothing.
    QStringList pieces = path.split(separators, Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    pieces.removeLast();
    if (pieces.isEmpty())
        return std::nullopt;
    if (pieces.size() == 1)
        return pieces.first();
    return pieces.at(pieces.size() - 2) + QStringLiteral(" / ") + pieces.last();
}

} // namespace vs::host
