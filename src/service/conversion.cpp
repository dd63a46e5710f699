/*
 * Turns uploaded file bytes into either the plan's JSON form or a refusal carrying an HTTP status,
 * a code and a message. The bytes are decoded once by mspdi::decodeFileBytes. A .csv suffix goes
 * to the task-table reader. A .xml suffix, or text whose first non-blank character is '<', goes to
 * the Project XML reader. A plan that reads but holds no tasks is refused as well, and anything
 * else is refused as unsupported.
 */
#include "service/conversion.h"

#include "model/json.h"
#include "mspdi/csv_read.h"
#include "mspdi/decode.h"
#include "mspdi/reader.h"

#include <QFileInfo>

namespace vs::service {

const char *const kConvertsSentence
    = "This Velmora server converts Microsoft Project XML (.xml) and task tables saved as CSV "
      "(.csv) in the layout Velmora Schedule exports.";

namespace {

QString qs(const std::string &text)
{
    return QString::fromStdString(text);
}

// Only the first character that is not a space, tab, CR or LF decides, so empty or all-blank text
// is not XML.
bool looksLikeXml(const std::string &text)
{
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        return c == '<';
    }
    return false;
}

ConversionRefusal refusal(int status, const char *code, const QString &message)
{
    return ConversionRefusal{status, QString::fromLatin1(code), message};
}

// readFields names the optional fields the source format can carry. healthTeaserOf uses it to tell
// a field the format lacks from one the plan leaves empty.
Converted converted(const model::Project &project, const char *source, QStringList readFields)
{
    Converted out;
    out.source = QString::fromLatin1(source);
    out.projectJson = QByteArray::fromStdString(model::toJson(project).dump());
    out.readFields = std::move(readFields);
    for (const std::string &warning : project.warnings)
        out.warnings << qs(warning);
    return out;
}

} // namespace

std::variant<Converted, ConversionRefusal> convertFile(const QByteArray &bytes,
                                                       const QString &fileName)
{
    const QString extension = QFileInfo(fileName).suffix().toLower();
    std::string text
        = mspdi::decodeFileBytes(std::string(bytes.constData(), std::size_t(bytes.size())));
    // The suffix is compared lower-cased, so "Plan.CSV" takes this path too. A CSV is never
    // recognised from its content.
    if (extension == QLatin1String("csv")) {
        auto read = mspdi::readTaskTableCsv(text);
        if (!read)
            return refusal(422, "unreadable_file",
                           QStringLiteral("This CSV file could not be read as a task table: ")
                               + qs(read.error().message));
        model::Project project = std::move(read).value();
        if (project.tasks.empty())
            return refusal(422, "unreadable_file", QStringLiteral("This CSV file holds no tasks."));
        // A table without a name takes the file name minus its last suffix, so "q3.plan.csv" gives
        // "q3.plan".
        if (project.name.empty())
            project.name = QFileInfo(fileName).completeBaseName().toStdString();
        // A task table holds no constraints, deadlines, baselines, actual dates,
        // status date or activity ids.
        return converted(project, "csv", {});
    }
    // Project XML, also under other names (a .pod file may hold it).
    if (extension == QLatin1String("xml") || looksLikeXml(text)) {
        auto read = mspdi::readProject(std::move(text));
        if (!read) {
            // A file that was only sniffed as XML under some other suffix gets 415 rather than a
            // parse error, since it may not be Project XML at all.
            if (extension != QLatin1String("xml"))
                return refusal(415, "unsupported_format", QString::fromLatin1(kConvertsSentence));
            return refusal(422, "unreadable_file",
                           QStringLiteral("This file could not be read as Microsoft Project XML: ")
                               + qs(read.error().message));
        }
        if (read->tasks.empty())
            return refusal(422, "unreadable_file",
                           QStringLiteral("This Microsoft Project XML file holds no tasks."));
        return converted(*read, "mspdi",
                         {QStringLiteral("constraints"), QStringLiteral("deadlines"),
                          QStringLiteral("baselines"), QStringLiteral("actualStarts"),
                          QStringLiteral("statusDate"), QStringLiteral("activityIds")});
    }
    return refusal(415, "unsupported_format", QString::fromLatin1(kConvertsSentence));
}

} // namespace vs::service
