/*
 * Links a local plan to a workspace project. It parses project deep links, reads the service's
 * link answer into a WorkspaceLink and writes it back as JSON, and checks a link's task uids
 * against a plan. It builds and decodes the percent-encoded workspace and baseline handle paths.
 * It also filters and sorts the project list in natural name order, and words the dialog texts:
 * row details, status labels, invitation results, link expiry and share roles. Every function is
 * free and keeps no state beyond function-local static tables and patterns.
 */
#include "session/workspace.h"

#include <QCollator>
#include <QJsonArray>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>

namespace vs::session {

namespace {

bool isId(const QString &text)
{
    // The whole text must be 1 to 64 letters, digits, underscores or hyphens; an empty string
    // fails.
    static const QRegularExpression id(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    return id.match(text).hasMatch();
}

QString encoded(const QString &text)
{
    // The percent-encoding is pure ASCII, so Latin-1 reads it back exactly; an id such as "ab_c-1"
    // passes through unchanged.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

std::optional<QString> nonEmptyText(const QJsonValue &value)
{
    // An empty string counts as absent, so callers' value_or fallbacks apply to it too.
    if (!value.isString() || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

std::optional<QString> uidText(const QJsonValue &value)
{
    if (value.isString())
        return nonEmptyText(value);
    // A numeric uid is kept only when whole and finite: 42.0 becomes "42", while 42.5 gives
    // nothing.
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (std::isfinite(number) && number == std::floor(number))
            return QString::number(qint64(number));
    }
    return std::nullopt;
}

// Names compared as people read them: runs of digits by their value ("Plan 9"
// before "Plan 10"), the rest by the locale without regard to case. Done here
// because the collator's numeric mode is missing under the C locale.
int naturalCompare(const QString &a, const QString &b)
{
    // Splits each name into alternating digit and non-digit runs, so "Plan 10" becomes "Plan " and
    // "10".
    static const QRegularExpression runs(QStringLiteral("\\d+|\\D+"));
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    auto left = runs.globalMatch(a);
    auto right = runs.globalMatch(b);
    while (left.hasNext() && right.hasNext()) {
        const QString x = left.next().captured();
        const QString y = right.next().captured();
        // A digit run met by a text run is ordered by the collator like any other text.
        const bool digits = x.front().isDigit() && y.front().isDigit();
        int order = 0;
        if (digits) {
            // By value: fewer significant digits is smaller, then digit by digit.
            const auto significant = [](const QString &d) {
                qsizetype i = 0;
                // Strips leading zeros but keeps the last digit: "007" becomes "7" and "000"
                // becomes "0", so "a01" and "a1" compare equal.
                while (i + 1 < d.size() && d[i] == u'0')
                    ++i;
                return d.mid(i);
            };
            const QString xs = significant(x), ys = significant(y);
            // Same-length digit strings order lexically exactly as by value. Example: "9" against
            // "10" is length 1 against 2, so -1.
            order = xs.size() != ys.size() ? (xs.size() < ys.size() ? -1 : 1) : xs.compare(ys);
        } else {
            order = collator.compare(x, y);
        }
        if (order != 0)
            return order;
    }
    // Once one side runs out, the name with runs left sorts later: "Plan 2" comes before "Plan
    // 2b".
    if (left.hasNext() != right.hasNext())
        return left.hasNext() ? 1 : -1;
    return 0;
}

} // namespace

std::optional<ProjectLinkRequest> parseProjectLink(const QString &url)
{
    // Overlong input is refused before the pattern runs.
    if (url.size() > 512)
        return std::nullopt;
    // The case-insensitive option covers the scheme and "project" as well as the id. The query
    // runs up to any '#', and the fragment is ignored.
    static const QRegularExpression link(
        QStringLiteral(
            "^velmora-schedule://project/([A-Za-z0-9_-]{1,64})/?(?:\\?([^#]*))?(?:#.*)?$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = link.match(url.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    ProjectLinkRequest request{match.captured(1), std::nullopt};
    // With no query, capture 2 is empty and no org is read. An "org=" with no value also counts as
    // absent.
    const QUrlQuery query(match.captured(2));
    const QString org = query.queryItemValue(QStringLiteral("org"), QUrl::FullyDecoded);
    if (!org.isEmpty()) {
        // An org that is present but not a valid id rejects the whole link rather than being
        // dropped.
        if (!isId(org))
            return std::nullopt;
        request.orgId = org;
    }
    return request;
}

std::optional<WorkspaceLink>
readWorkspaceLink(const QJsonValue &answer, const QString &askedId, const QDateTime &now)
{
    // Nothing is read unless the answer is an object with a tasks array; an empty array still
    // gives a link with no tasks.
    if (!answer.isObject())
        return std::nullopt;
    const QJsonObject o = answer.toObject();
    const QJsonValue tasks = o.value(QStringLiteral("tasks"));
    if (!tasks.isArray())
        return std::nullopt;
    WorkspaceLink link;
    // A missing or empty projectId falls back to the id that was asked for. A missing capturedAt
    // becomes now, in UTC with milliseconds. A non-string projectName becomes empty.
    link.projectId = nonEmptyText(o.value(QStringLiteral("projectId"))).value_or(askedId);
    link.projectName = o.value(QStringLiteral("projectName")).toString();
    link.capturedAt = nonEmptyText(o.value(QStringLiteral("capturedAt")))
                          .value_or(now.toUTC().toString(Qt::ISODateWithMs));
    for (const QJsonValue &entry : tasks.toArray()) {
        const QJsonObject t = entry.toObject();
        const auto uid = uidText(t.value(QStringLiteral("uid")));
        const auto taskId = nonEmptyText(t.value(QStringLiteral("taskId")));
        // One task entry that is not an object, or lacks a uid or taskId, rejects the whole
        // answer.
        if (!entry.isObject() || !uid || !taskId)
            return std::nullopt;
        TaskLink task{*uid, *taskId, std::nullopt, std::nullopt};
        // updateRevision is kept only when numeric and epicId only when a string; an empty epicId
        // string is still kept.
        if (const QJsonValue revision = t.value(QStringLiteral("updateRevision"));
            revision.isDouble())
            task.updateRevision = revision.toDouble();
        if (const QJsonValue epic = t.value(QStringLiteral("epicId")); epic.isString())
            task.epicId = epic.toString();
        link.tasks.push_back(std::move(task));
    }
    if (const QJsonValue rights = o.value(QStringLiteral("fieldRights")); rights.isObject()) {
        const QJsonObject r = rights.toObject();
        const QJsonValue project = r.value(QStringLiteral("project"));
        const QJsonValue shared = r.value(QStringLiteral("shared"));
        const QJsonValue ids = r.value(QStringLiteral("sharedFieldIds"));
        // Field rights are all or nothing: both flags must be bools, and a single non-string id
        // discards the rights.
        if (project.isBool() && shared.isBool() && ids.isArray()) {
            FieldRights read{project.toBool(), shared.toBool(), {}};
            bool whole = true;
            for (const QJsonValue &id : ids.toArray()) {
                whole = whole && id.isString();
                read.sharedFieldIds << id.toString();
            }
            if (whole)
                link.fieldRights = std::move(read);
        }
    }
    // The first bad slot leaves fields unset. An empty array gives a set but empty list, which
    // toJson writes back as an empty array.
    if (const QJsonValue fields = o.value(QStringLiteral("fields")); fields.isArray()) {
        std::vector<FieldSlot> slots;
        bool whole = true;
        for (const QJsonValue &entry : fields.toArray()) {
            const auto slot = nonEmptyText(entry.toObject().value(QStringLiteral("slot")));
            const auto definition
                = nonEmptyText(entry.toObject().value(QStringLiteral("definitionId")));
            if (!entry.isObject() || !slot || !definition) {
                whole = false;
                break;
            }
            slots.push_back({*slot, *definition});
        }
        if (whole)
            link.fields = std::move(slots);
    }
    // A missing or non-array value yields no names; empty or non-string entries are skipped.
    for (const QJsonValue &name : o.value(QStringLiteral("fieldsLeftOut")).toArray())
        if (!name.toString().isEmpty())
            link.fieldsLeftOut << name.toString();
    return link;
}

QJsonObject toJson(const WorkspaceLink &link)
{
    QJsonArray tasks;
    // Absent revision and epic are written as null, which the reader treats as absent, so the pair
    // round-trips.
    for (const TaskLink &t : link.tasks)
        tasks.append(QJsonObject{
            {QStringLiteral("uid"), t.uid},
            {QStringLiteral("taskId"), t.taskId},
            {QStringLiteral("updateRevision"),
             t.updateRevision ? QJsonValue(*t.updateRevision) : QJsonValue()},
            {QStringLiteral("epicId"), t.epicId ? QJsonValue(*t.epicId) : QJsonValue()}});
    QJsonObject o{{QStringLiteral("projectId"), link.projectId},
                  {QStringLiteral("projectName"), link.projectName},
                  {QStringLiteral("capturedAt"), link.capturedAt},
                  {QStringLiteral("tasks"), tasks}};
    // Unset rights and fields are omitted, as is an empty left-out list, matching how
    // readWorkspaceLink reads their absence.
    if (link.fieldRights)
        o.insert(QStringLiteral("fieldRights"),
                 QJsonObject{{QStringLiteral("project"), link.fieldRights->project},
                             {QStringLiteral("shared"), link.fieldRights->shared},
                             {QStringLiteral("sharedFieldIds"),
                              QJsonArray::fromStringList(link.fieldRights->sharedFieldIds)}});
    if (link.fields) {
        QJsonArray fields;
        for (const FieldSlot &f : *link.fields)
            fields.append(QJsonObject{{QStringLiteral("slot"), f.slot},
                                      {QStringLiteral("definitionId"), f.definitionId}});
        o.insert(QStringLiteral("fields"), fields);
    }
    if (!link.fieldsLeftOut.isEmpty())
        o.insert(QStringLiteral("fieldsLeftOut"), QJsonArray::fromStringList(link.fieldsLeftOut));
    return o;
}

bool linkFits(const WorkspaceLink &link, const model::Project &project)
{
    // Counts must match first; then every plan uid must appear in the link's set.
    if (link.tasks.size() != project.tasks.size())
        return false;
    QSet<QString> linked;
    for (const TaskLink &t : link.tasks)
        linked.insert(t.uid);
    for (const auto &task : project.tasks)
        if (!linked.contains(QString::fromStdString(task->uid)))
            return false;
    return true;
}

QString cleanDisplayName(const QString &name, const QString &fallback)
{
    // Each run of characters unfit for file names becomes one space, then simplified() collapses
    // and trims whitespace. Example: "Q3: Plan/Draft" becomes "Q3 Plan Draft", and a name made
    // only of such characters takes the fallback.
    static const QRegularExpression unfit(QStringLiteral("[\\\\/:*?\"<>|]+"));
    QString clean = name;
    clean.replace(unfit, QStringLiteral(" "));
    clean = clean.simplified();
    return clean.isEmpty() ? fallback : clean;
}

host::FileHandle workspaceHandle(const QString &projectId, const QString &projectName)
{
    // The path carries the percent-encoded id; workspaceProjectId decodes it back.
    return {kWorkspacePrefix + encoded(projectId),
            cleanDisplayName(projectName, QStringLiteral("Velmora project"))
                + QStringLiteral(".xml"),
            std::nullopt};
}

host::FileHandle baselineHandle(const QString &baselineId, const QString &baselineName)
{
    return {kBaselinePrefix + encoded(baselineId),
            cleanDisplayName(baselineName, QStringLiteral("Baseline")) + QStringLiteral(".xml"),
            std::nullopt};
}

bool isWorkspacePath(const QString &path)
{
    return path.startsWith(kWorkspacePrefix);
}

std::optional<QString> workspaceProjectId(const QString &path)
{
    if (!isWorkspacePath(path))
        return std::nullopt;
    const QString rest = path.mid(kWorkspacePrefix.size());
    // A "%" without two hex digits, or bytes that are no UTF-8, do not decode.
    static const QRegularExpression brokenEscape(QStringLiteral("%(?![0-9A-Fa-f]{2})"));
    // Decoding, then re-encoding to UTF-8, must give the same bytes. "%FF" decodes to a byte that
    // becomes a replacement character, so it is refused. A bare prefix gives an empty id and is
    // refused too.
    if (brokenEscape.match(rest).hasMatch())
        return std::nullopt;
    const QByteArray decoded = QByteArray::fromPercentEncoding(rest.toUtf8());
    const QString id = QString::fromUtf8(decoded);
    if (id.isEmpty() || id.toUtf8() != decoded)
        return std::nullopt;
    return id;
}

const std::vector<StatusLabel> &projectStatuses()
{
    static const std::vector<StatusLabel> statuses{
        {QStringLiteral("ACTIVE"), QStringLiteral("Active")},
        {QStringLiteral("PLANNING"), QStringLiteral("Planning")},
        {QStringLiteral("ON_HOLD"), QStringLiteral("On hold")},
        {QStringLiteral("COMPLETED"), QStringLiteral("Completed")},
        {QStringLiteral("CANCELLED"), QStringLiteral("Cancelled")},
    };
    return statuses;
}

QString statusLabel(const QString &status)
{
    for (const StatusLabel &s : projectStatuses())
        if (s.status == status)
            return s.label;
    // An unknown code is shown as it stands, for example "ARCHIVED".
    return status;
}

std::vector<WorkspaceProject> filterAndSortProjects(std::vector<WorkspaceProject> projects,
                                                    const QString &query,
                                                    const QString &status,
                                                    const QString &sort)
{
    // The query is trimmed and matched case-insensitively as a substring; an empty query keeps
    // every project.
    const QString needle = QLocale().toLower(query.trimmed());
    std::erase_if(projects, [&](const WorkspaceProject &p) {
        if (!needle.isEmpty() && !QLocale().toLower(p.name).contains(needle))
            return true;
        // Filtering on a status drops projects that have none. "all" or an empty status keeps
        // every status.
        return status != QLatin1String("all") && !status.isEmpty() && p.status != status;
    });
    const auto byName = [](const WorkspaceProject &a, const WorkspaceProject &b) {
        return naturalCompare(a.name, b.name) < 0;
    };
    const auto updated = [](const WorkspaceProject &p) {
        // An unparsable date is invalid, exactly as a missing one, so both sort last.
        return p.updatedAt ? QDateTime::fromString(*p.updatedAt, Qt::ISODateWithMs) : QDateTime();
    };
    // The sort is stable. "nameDesc" reverses the natural order. "updated" puts the newest first
    // and "tasks" the most first, each with missing values last. Ties and any other sort value
    // fall to ascending natural name.
    std::stable_sort(projects.begin(), projects.end(),
                     [&](const WorkspaceProject &a, const WorkspaceProject &b) {
                         if (sort == QLatin1String("nameDesc"))
                             return byName(b, a);
                         if (sort == QLatin1String("updated")) {
                             const QDateTime da = updated(a), db = updated(b);
                             if (da.isValid() != db.isValid())
                                 return da.isValid();
                             if (da != db)
                                 return da > db;
                         } else if (sort == QLatin1String("tasks")) {
                             if (a.taskCount.has_value() != b.taskCount.has_value())
                                 return a.taskCount.has_value();
                             // Both counts are present here, since the check above returned on a
                             // mismatch.
                             if (a.taskCount != b.taskCount)
                                 return *a.taskCount > *b.taskCount;
                         }
                         return byName(a, b);
                     });
    return projects;
}

QString projectRowDetail(const WorkspaceProject &project)
{
    // Example: one task with status ON_HOLD gives "1 task · On hold"; with neither value the
    // result is empty.
    QStringList parts;
    if (project.taskCount)
        parts << QString::number(*project.taskCount)
                     + (*project.taskCount == 1 ? QStringLiteral(" task")
                                                : QStringLiteral(" tasks"));
    if (project.status)
        parts << statusLabel(*project.status);
    return parts.join(QStringLiteral(" · "));
}

} // namespace vs::session

namespace vs::session {

QStringList parseAddresses(const QString &text)
{
    // Pieces split on runs of newlines, commas or semicolons. Only the text inside the first angle
    // brackets is kept, so "Name <box>" gives "box". Results are trimmed and lowercased, empties
    // dropped, and repeats kept once in first-seen order; no address form is checked.
    static const QRegularExpression separators(QStringLiteral("[\\r\\n,;]+"));
    static const QRegularExpression bracketed(QStringLiteral("<([^>]*)>"));
    QStringList out;
    for (const QString &piece : text.split(separators)) {
        const QRegularExpressionMatch inside = bracketed.match(piece);
        const QString address
            = (inside.hasMatch() ? inside.captured(1) : piece).trimmed().toLower();
        if (!address.isEmpty() && !out.contains(address))
            out << address;
    }
    return out;
}

QString invitationLine(const Invitation &i)
{
    // Example: invited 2 and added 1 gives "2 invitations sent. 1 already had an account and was
    // added straight away." With all counts zero the result is "Nothing was sent." A refusal
    // reason follows after a space.
    QStringList parts;
    if (i.invited > 0)
        parts << QStringLiteral("%1 invitation%2 sent")
                     .arg(i.invited)
                     .arg(i.invited == 1 ? QString() : QStringLiteral("s"));
    if (i.added > 0)
        parts << QStringLiteral("%1 already had an account and %2 added straight away")
                     .arg(i.added)
                     .arg(i.added == 1 ? QStringLiteral("was") : QStringLiteral("were"));
    if (i.rateLimited > 0)
        parts << QStringLiteral("%1 were not sent yet: too many for now").arg(i.rateLimited);
    if (i.alreadyMember > 0)
        parts << QStringLiteral("%1 already had access").arg(i.alreadyMember);
    QString line = parts.isEmpty() ? QStringLiteral("Nothing was sent.")
                                   : parts.join(QStringLiteral(". ")) + u'.';
    if (i.refusedReason && !i.refusedReason->isEmpty())
        line += u' ' + *i.refusedReason;
    return line;
}

QString linkExpiryWords(const QDateTime &expiresAt, const QDateTime &now)
{
    const qint64 seconds = now.secsTo(expiresAt);
    // Remaining seconds are rounded up to whole days: 1 to 86400 seconds gives "tomorrow", 86401
    // gives "in 2 days", and a time now or past gives "today".
    const qint64 days = seconds <= 0 ? 0 : (seconds + 86399) / 86400;
    if (days <= 0)
        return QStringLiteral("today");
    if (days == 1)
        return QStringLiteral("tomorrow");
    return QStringLiteral("in %1 days").arg(days);
}

const std::vector<RoleChoice> &shareRoles()
{
    // Three roles, each pairing the code sent to the service with its label and a one-line
    // description.
    static const std::vector<RoleChoice> roles{
        {QStringLiteral("MEMBER"), QStringLiteral("Can edit"),
         QStringLiteral("Open the plan, change dates and add tasks.")},
        {QStringLiteral("CONTRIBUTOR"), QStringLiteral("Can comment"),
         QStringLiteral("Open the plan and comment, without changing it.")},
        {QStringLiteral("VIEWER"), QStringLiteral("Can view"),
         QStringLiteral("Open the plan, read only. Best for a client.")},
    };
    return roles;
}

} // namespace vs::session
