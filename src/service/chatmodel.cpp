/*
 * Connects the optimise service to a chat-completions endpoint. loadChatModel reads and checks the
 * endpoint's settings and key file. chatRequestBody turns a stored plan and a focus into a request
 * whose user message carries a compact JSON view of the plan. rewriteWithChatModel posts that
 * request on the worker thread, under a time limit and a size limit. rewriteFromChatAnswer then
 * finds the JSON object in the model's message and rebuilds a project from its task list on top of
 * the stored plan. It sends that project through the MSPDI writer and reader and the rescheduler,
 * and answers with the rescheduled plan, bounded warnings and the reasoning.
 */
#include "service/chatmodel.h"

#include "model/dates.h"
#include "model/json.h"
#include "model/working_day.h"
#include "mspdi/reader.h"
#include "mspdi/writer.h"
#include "schedule/calendar.h"
#include "schedule/reschedule.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QTimer>

#include <cmath>
#include <unordered_map>

namespace vs::service {
namespace {

// Bounds on what a model may answer: a plan at most this much larger than the
// one it was given, texts of sensible length, and a body the service reads.
constexpr qsizetype kMaxAnswerBytes = 16 * 1024 * 1024;
// An answer may add at most this many tasks beyond the source plan's count; kMaxOutlineLevel is
// the deepest level rebuild accepts.
constexpr qsizetype kMaxExtraTasks = 200;
constexpr qsizetype kMaxNameChars = 255;
constexpr qsizetype kMaxReasoningChars = 4000;
constexpr qsizetype kMaxWarnings = 20;
constexpr qsizetype kMaxWarningChars = 500;
constexpr int kMaxOutlineLevel = 100;

QString q(const std::string &text)
{
    return QString::fromStdString(text);
}

OptimizeAnswer refused(int status, const char *code, const QString &detail = {})
{
    // The detail is for the administrator reading a job's answer; the
    // application shows its own sentence for the code.
    QJsonObject body{{QStringLiteral("error"), QString::fromLatin1(code)}};
    if (!detail.isEmpty())
        body.insert(QStringLiteral("detail"), detail);
    return {status, body};
}

// 422 with invalid_response_shape covers every answer that arrived but could not be used.
OptimizeAnswer badShape(const QString &detail)
{
    return refused(422, "invalid_response_shape", detail);
}

// Model text as this service passes it on: printable, trimmed, bounded.
QString cleanText(const QString &text, qsizetype limit)
{
    QString clean;
    clean.reserve(std::min(text.size(), limit));
    for (const QChar c : text) {
        // The limit counts kept characters only, so dropped control characters do not use it up.
        if (clean.size() >= limit)
            break;
        // Newlines are kept; every other Other_Control character, such as a tab or a NUL, is
        // removed.
        if (c == u'\n' || c.category() != QChar::Other_Control)
            clean += c;
    }
    // Trimming happens after the cut, so a text of spaces alone becomes empty, which callers treat
    // as missing.
    return clean.trimmed();
}

// The reply shape this prompt asks for is the one rebuild checks: uids, outline levels, whole-day
// durations, optional starts and typed links.
const char *const kSystemPrompt
    = "You improve project schedules. You receive a plan as JSON and a focus. Answer with one "
      "JSON object and nothing else, in exactly this shape:\n"
      "{\"tasks\": [{\"uid\": \"1\", \"name\": \"Task name\", \"outlineLevel\": 1, "
      "\"durationDays\": 3, \"start\": \"YYYY-MM-DD\", \"predecessors\": [{\"uid\": \"0\", "
      "\"type\": \"FS\", \"lagDays\": 0}]}], \"reasoning\": \"what you changed and why\", "
      "\"warnings\": [\"anything the planner should check\"]}\n"
      "Rules: list every task of the rewritten plan in outline order. Keep the uid of every task "
      "you keep; give new tasks new uids. durationDays is whole working days, 0 for a milestone. "
      "start is optional and means start no earlier than that day. type is FS, SS, FF or SF. "
      "Never make a dependency loop. A summary task is one followed by tasks one outline level "
      "deeper; its dates come from them.";

QString focusInstruction(const QString &focus)
{
    // Any focus other than these two names, an empty one included, gets the resource-levelling
    // instruction.
    if (focus == QLatin1String("compress-timeline"))
        return QStringLiteral("Focus: compress the timeline. Shorten the total duration where "
                              "the dependencies allow, for example by running work in parallel.");
    if (focus == QLatin1String("reduce-risk"))
        return QStringLiteral("Focus: reduce risk. Add buffers before key dates and decompose "
                              "long tasks into smaller ones.");
    return QStringLiteral("Focus: level resources. Re-sequence parallel work so nobody is booked "
                          "past capacity.");
}

// The plan as the model sees it: what it needs to reschedule, nothing more.
QJsonObject compactPlan(const model::Project &project)
{
    const schedule::WorkCalendar calendar = schedule::workCalendarOf(project);
    std::unordered_map<std::string, QStringList> people;
    std::unordered_map<std::string, std::string> names;
    for (const model::ResourcePtr &resource : project.resources)
        names[resource->uid] = resource->name;
    // Resource names are looked up by uid; an assignment naming an unknown resource adds an empty
    // name, because operator[] inserts one.
    for (const model::AssignmentPtr &assignment : project.assignments)
        people[assignment->taskUid] << q(names[assignment->resourceUid]);
    QJsonArray tasks;
    for (const model::TaskPtr &task : project.tasks) {
        QJsonObject each{{QStringLiteral("uid"), q(task->uid)},
                         {QStringLiteral("name"), q(task->name)},
                         {QStringLiteral("outlineLevel"), task->outlineLevel}};
        // A task without a readable start gets neither a start nor a duration; one with a start
        // but no finish gets only the start.
        const auto start = schedule::dayOf(task->start);
        const auto finish = schedule::dayOf(task->finish);
        if (start)
            each.insert(QStringLiteral("start"), q(schedule::dayText(*start)));
        if (start && finish)
            each.insert(QStringLiteral("durationDays"),
                        task->isMilestone ? 0 : double(calendar.spanDays(*start, *finish)));
        if (task->percentComplete > 0)
            each.insert(QStringLiteral("percentComplete"), task->percentComplete);
        QJsonArray links;
        for (const model::PredecessorLink &link : task->predecessorLinks)
            links.append(QJsonObject{
                {QStringLiteral("uid"), q(link.predecessorUid)},
                {QStringLiteral("type"), q(std::string(model::linkTypeName(link.type)))},
                {QStringLiteral("lagDays"), link.lagDays}});
        if (!links.isEmpty())
            each.insert(QStringLiteral("predecessors"), links);
        if (const auto found = people.find(task->uid); found != people.end())
            each.insert(QStringLiteral("resources"), QJsonArray::fromStringList(found->second));
        tasks.append(each);
    }
    QJsonArray workDays;
    for (const int day : calendar.workDays())
        workDays.append(day);
    // Only the first ten characters of the project start are sent, which is the date part of a
    // longer timestamp.
    return {{QStringLiteral("name"), q(project.name)},
            {QStringLiteral("projectStart"), q(project.startDate.substr(0, 10))},
            {QStringLiteral("workDays"), workDays},
            {QStringLiteral("hoursPerDay"), calendar.hoursPerDay()},
            {QStringLiteral("tasks"), tasks}};
}

// The JSON object in a model's message: the whole text, or the part between
// its first "{" and last "}" when the model wrapped it in prose or a fence.
std::optional<QJsonObject> objectInContent(const QString &content)
{
    // The text must have a "{" before a "}". For the prose "Here: {...} done", the span from the
    // first brace to the last one is parsed. Text with no braces, or with its last "}" before its
    // first "{", gives nothing.
    const qsizetype first = content.indexOf(u'{');
    const qsizetype last = content.lastIndexOf(u'}');
    if (first < 0 || last < first)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document
        = QJsonDocument::fromJson(content.mid(first, last - first + 1).toUtf8(), &error);
    // A span that fails to parse, or that parses to something other than an object, is rejected.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// Holds either a rebuilt project or a lowercase reason that badShape wraps into its sentence.
struct Rebuilt
{
    std::optional<model::Project> project;
    QString error;
};

// The model's tasks on the stored plan: its calendar, resources and project
// fields kept, a task the model kept keeps what the model was not asked about
// (notes, progress, deadline, its assignments), and each start becomes a
// start-no-earlier-than date for the engine.
Rebuilt rebuild(const model::Project &source, const QJsonArray &tasks)
{
    const auto fail = [](const QString &why) { return Rebuilt{std::nullopt, why}; };
    if (tasks.isEmpty())
        return fail(QStringLiteral("no tasks"));
    // A 50-task source allows at most 250 tasks in the answer.
    if (tasks.size() > qsizetype(source.tasks.size()) + kMaxExtraTasks)
        return fail(QStringLiteral("far more tasks than the plan had"));
    std::unordered_map<std::string, model::TaskPtr> kept;
    for (const model::TaskPtr &task : source.tasks)
        kept.emplace(task->uid, task);
    const schedule::WorkCalendar calendar = schedule::workCalendarOf(source);
    const model::WorkingDay hours = model::workingDayOf(source);
    // The first eight characters of each working-day clock text are joined after a 'T' to every
    // start and finish day.
    const std::string startClock(model::clockText(hours.startMinute()).data(), 8);
    const std::string finishClock(model::clockText(hours.finishMinute()).data(), 8);
    // projectStart is empty when the plan's start date does not read; tasks with no start of their
    // own then fall back to day 0.
    const auto projectStart = model::dayNumber(source.startDate);

    // All uids are collected first, so a link may name a task that appears later in the list.
    // Empty uids, uids over 50 characters, uids that cleanText would change, and repeated uids are
    // refused.
    QSet<QString> uids;
    for (const QJsonValue &value : tasks) {
        // An entry that is not an object reads as an empty uid and is refused here as unusable.
        const QString uid = value.toObject().value(QStringLiteral("uid")).toString();
        if (uid.isEmpty() || uid.size() > 50 || cleanText(uid, 50) != uid)
            return fail(QStringLiteral("a task without a usable uid"));
        if (uids.contains(uid))
            return fail(QStringLiteral("uid ") + uid + QStringLiteral(" twice"));
        uids.insert(uid);
    }

    // Copying the source keeps its calendars, resources and project fields; tasks, carry and
    // warnings are rebuilt or dropped.
    model::Project project = source;
    project.tasks.clear();
    project.carry.reset();
    project.warnings.clear();
    int previousLevel = 0;
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        if (!tasks[i].isObject())
            return fail(QStringLiteral("a task that is no object"));
        const QJsonObject in = tasks[i].toObject();
        const std::string uid = in.value(QStringLiteral("uid")).toString().toStdString();
        const QString name = cleanText(in.value(QStringLiteral("name")).toString(), kMaxNameChars);
        const QJsonValue level = in.value(QStringLiteral("outlineLevel"));
        const QJsonValue duration = in.value(QStringLiteral("durationDays"));
        const QJsonValue start = in.value(QStringLiteral("start"));
        const QJsonValue links = in.value(QStringLiteral("predecessors"));
        if (name.isEmpty())
            return fail(QStringLiteral("task ") + q(uid) + QStringLiteral(" has no name"));
        // Levels must start at 1 and may go only one step deeper per task: 1, 2, 3, 2 passes, but
        // 1, 3 fails. A missing level means 1, and a non-number reads as -1, which fails.
        const int outline = level.isUndefined() ? 1 : level.toInt(-1);
        if (outline < 1 || outline > previousLevel + 1 || outline > kMaxOutlineLevel)
            return fail(QStringLiteral("task ") + q(uid) + QStringLiteral(" has a wrong level"));
        previousLevel = outline;
        // A duration must be a whole, non-negative number no larger than the engine's span limit;
        // 2.5, or "3" given as a string, fails.
        if (!duration.isDouble() || duration.toDouble() < 0
            || duration.toDouble() > double(schedule::kMaxSpanDays)
            || duration.toDouble() != std::floor(duration.toDouble()))
            return fail(QStringLiteral("task ") + q(uid)
                        + QStringLiteral(" has no whole number of days"));
        std::optional<std::int64_t> startDay;
        // A null or missing start means none. Any other value must be a valid plain date, so a
        // value that is not a string reads as empty and fails.
        if (!start.isUndefined() && !start.isNull()) {
            const std::string text = start.toString().toStdString();
            if (!model::isValidPlainDate(text))
                return fail(QStringLiteral("task ") + q(uid)
                            + QStringLiteral(" has a start that is no date"));
            startDay = model::dayNumber(text);
        }
        if (!(links.isUndefined() || links.isArray()))
            return fail(QStringLiteral("task ") + q(uid)
                        + QStringLiteral(" has predecessors that are no list"));

        model::Task task;
        // A uid found in the source starts from a copy of that task, keeping the fields the model
        // was not asked about; a new uid starts from a default Task.
        if (const auto found = kept.find(uid); found != kept.end())
            task = *found->second;
        task.uid = uid;
        // Ids are renumbered from 1 in answer order. sourceIndex is cleared, since the task no
        // longer maps to a source row.
        task.id = std::to_string(i + 1);
        task.name = name.toStdString();
        task.outlineLevel = outline;
        task.sourceIndex = model::kNoSource;
        task.predecessorLinks.clear();
        for (const QJsonValue &each : links.toArray()) {
            const QJsonObject link = each.toObject();
            const QString from = link.value(QStringLiteral("uid")).toString();
            // A link without a type is read as FS; an unknown type name leaves type empty and
            // fails below.
            const auto type = model::linkTypeFromName(
                link.value(QStringLiteral("type")).toString(QStringLiteral("FS")).toStdString());
            const QJsonValue lag = link.value(QStringLiteral("lagDays"));
            // Each link must name another task of the answer, never the task itself, and its lag
            // must be a number or missing and within the span limit.
            if (!uids.contains(from) || from == q(uid) || !type
                || !(lag.isUndefined() || lag.isDouble())
                || std::abs(lag.toDouble()) > double(schedule::kMaxSpanDays))
                return fail(QStringLiteral("task ") + q(uid)
                            + QStringLiteral(" has a predecessor that does not read"));
            model::PredecessorLink made;
            made.predecessorUid = from.toStdString();
            made.type = *type;
            // The lag is rounded to whole days and turned into minutes with the calendar's day
            // length: 2 days of 480 minutes give 960.
            made.lagDays = std::round(lag.toDouble());
            made.lagMinutes = std::int64_t(made.lagDays) * calendar.minutesPerDay();
            task.predecessorLinks.push_back(made);
        }
        const auto days = std::int64_t(duration.toDouble());
        // The first working day on or after the model's start, or else the project start; a start
        // given on a non-working day moves forward.
        const schedule::Day first = calendar.onOrAfter(startDay.value_or(projectStart.value_or(0)));
        // For days > 0 the finish is found by adding days − 1 working days to the first day; a
        // milestone finishes on its first day, at the start clock.
        const schedule::Day last = days == 0 ? first : calendar.addWorking(first, days - 1);
        task.isMilestone = days == 0;
        task.start = schedule::dayText(first) + 'T' + startClock;
        task.finish = schedule::dayText(last) + 'T' + (days == 0 ? startClock : finishClock);
        task.estimatedHours = double(days) * calendar.hoursPerDay();
        // A model start later than the project start becomes a start-no-earlier-than constraint. A
        // start on or before it, or no start, keeps the task's old constraint unless that was a
        // start constraint.
        if (startDay && (!projectStart || *startDay > *projectStart)) {
            task.constraintType = model::ConstraintType::SNET;
            task.constraintDate = schedule::dayText(*startDay) + 'T' + startClock;
        } else if (task.constraintType && model::isStartConstraint(*task.constraintType)) {
            // A start the model moved earlier must not be held by the old date.
            task.constraintType.reset();
            task.constraintDate.reset();
        }
        project.tasks.push_back(std::make_shared<const model::Task>(std::move(task)));
    }
    // Summary flags are recomputed from the new outline: a task is a summary exactly when the next
    // task is deeper, and a summary cannot stay a milestone. Only tasks whose flag changes are
    // copied.
    for (std::size_t i = 0; i < project.tasks.size(); ++i) {
        const bool summary = i + 1 < project.tasks.size()
                             && project.tasks[i + 1]->outlineLevel > project.tasks[i]->outlineLevel;
        if (summary != project.tasks[i]->isSummary) {
            auto task = std::make_shared<model::Task>(*project.tasks[i]);
            task->isSummary = summary;
            if (summary)
                task->isMilestone = false;
            project.tasks[i] = task;
        }
    }
    // Assignments to tasks the model left out are removed; assignments to uids that were kept
    // remain.
    std::erase_if(project.assignments, [&](const model::AssignmentPtr &assignment) {
        return !uids.contains(q(assignment->taskUid));
    });
    return {std::move(project), {}};
}

} // namespace

std::optional<QString>
loadChatModel(const QString &dataFolder, const QJsonObject &config, std::optional<ChatModel> *out)
{
    // out is cleared first, so any refusal below leaves no model configured.
    out->reset();
    const QJsonValue url = config.value(QStringLiteral("chatModelUrl"));
    // A missing, null or empty URL means the chat model is off, which is not an error.
    if (url.isUndefined() || url.isNull() || url.toString().isEmpty())
        return std::nullopt;
    ChatModel model;
    model.url = QUrl(url.toString(), QUrl::StrictMode);
    // Only http or https URLs that have a host and pass StrictMode parsing are accepted.
    if (!model.url.isValid()
        || !(model.url.scheme() == QLatin1String("https")
             || model.url.scheme() == QLatin1String("http"))
        || model.url.host().isEmpty())
        return QStringLiteral("chatModelUrl takes the http(s) address of a chat-completions "
                              "endpoint, such as http://127.0.0.1:8081/v1/chat/completions.");
    model.model = config.value(QStringLiteral("chatModelName")).toString();
    if (model.model.isEmpty())
        return QStringLiteral("chatModelName names the model the endpoint runs.");
    // Without this setting, ChatModel's own default applies; a value that is not an integer reads
    // as 0 and fails.
    const QJsonValue timeout = config.value(QStringLiteral("chatModelTimeoutSeconds"));
    if (!timeout.isUndefined()) {
        model.timeoutSeconds = timeout.toInt(0);
        // The application stops polling after eight minutes; a job must end before that.
        if (model.timeoutSeconds < 1 || model.timeoutSeconds > 420)
            return QStringLiteral("chatModelTimeoutSeconds takes a whole number from 1 to 420.");
    }
    // The key file is optional. When it exists, at most its first 4096 bytes are read and trimmed,
    // and what remains must be a single line.
    QFile key(QDir(dataFolder).filePath(QLatin1String(kChatModelKeyFile)));
    if (key.exists()) {
        if (!key.open(QIODevice::ReadOnly))
            return QStringLiteral("The chat model's key file could not be read: ")
                   + key.errorString();
        model.apiKey = key.read(4096).trimmed();
        // trimmed() has already removed outer line breaks, so only an inner one is refused here.
        if (model.apiKey.contains('\n') || model.apiKey.contains('\r'))
            return QStringLiteral("The chat model's key file holds more than one line.");
    }
    *out = std::move(model);
    return std::nullopt;
}

QByteArray chatRequestBody(const ChatModel &model,
                           const QByteArray &projectJson,
                           const QString &focus,
                           const QString &extraNotes)
{
    QJsonObject plan;
    // A plan that does not parse is sent as an empty object rather than failing the request.
    auto read = model::projectFromJson(
        nlohmann::json::parse(projectJson.toStdString(), nullptr, /*allow_exceptions=*/false));
    if (read)
        plan = compactPlan(*read);
    QString user = focusInstruction(focus) + QStringLiteral("\n");
    // Health-check findings are added only when there are any.
    if (!extraNotes.isEmpty())
        user += QStringLiteral("Findings of the plan's health check:\n") + extraNotes
                + QStringLiteral("\n");
    user += QStringLiteral("The plan:\n")
            + QString::fromUtf8(QJsonDocument(plan).toJson(QJsonDocument::Compact));
    const QJsonArray messages{
        QJsonObject{{QStringLiteral("role"), QStringLiteral("system")},
                    {QStringLiteral("content"), QString::fromLatin1(kSystemPrompt)}},
        QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                    {QStringLiteral("content"), user}}};
    // The low temperature and the json_object response format ask for steady, JSON-only replies.
    return QJsonDocument(
               QJsonObject{{QStringLiteral("model"), model.model},
                           {QStringLiteral("messages"), messages},
                           {QStringLiteral("temperature"), 0.2},
                           {QStringLiteral("response_format"),
                            QJsonObject{{QStringLiteral("type"), QStringLiteral("json_object")}}}})
        .toJson(QJsonDocument::Compact);
}

OptimizeAnswer rewriteFromChatAnswer(const QByteArray &chatBody,
                                     const QByteArray &projectJson,
                                     qint64 todayDay,
                                     const QString &generationId)
{
    // The stored plan is read again here, since rebuild lays the model's tasks over it.
    auto read = model::projectFromJson(
        nlohmann::json::parse(projectJson.toStdString(), nullptr, /*allow_exceptions=*/false));
    if (!read)
        return refused(422, "source_plan_invalid");

    const QJsonObject chat = QJsonDocument::fromJson(chatBody).object();
    // Each step yields an empty value when its key is missing. So a body without choices, message
    // or content ends as a non-string and is refused below; only the first choice is read.
    const QJsonValue content = chat.value(QStringLiteral("choices"))
                                   .toArray()
                                   .at(0)
                                   .toObject()
                                   .value(QStringLiteral("message"))
                                   .toObject()
                                   .value(QStringLiteral("content"));
    if (!content.isString())
        return badShape(QStringLiteral("The endpoint's answer has no message."));
    const auto answer = objectInContent(content.toString());
    if (!answer)
        return badShape(QStringLiteral("The model's message is not a JSON object."));
    const QJsonValue tasks = answer->value(QStringLiteral("tasks"));
    if (!tasks.isArray())
        return badShape(QStringLiteral("The model's answer has no task list."));
    Rebuilt rebuilt = rebuild(*read, tasks.toArray());
    if (!rebuilt.project)
        return badShape(QStringLiteral("The model's plan does not read: ") + rebuilt.error + u'.');

    // Through the same doors as a file: written, read back, rescheduled.
    auto reread = mspdi::readProject(mspdi::writeProject(*rebuilt.project));
    if (!reread)
        return badShape(QStringLiteral("The model's plan is not a plan this service reads."));
    schedule::Rescheduled rescheduled = schedule::reschedule(*reread, todayDay);
    if (rescheduled.summary.cyclic)
        return badShape(QStringLiteral("The model's plan has a dependency loop."));
    // A task count that changes on the way is refused, as a check that nothing was dropped.
    if (rescheduled.project.tasks.size() != rebuilt.project->tasks.size())
        return badShape(QStringLiteral("The model's plan lost tasks on the way."));

    QJsonArray warnings;
    for (const QJsonValue &each : answer->value(QStringLiteral("warnings")).toArray()) {
        const QString text = cleanText(each.toString(), kMaxWarningChars);
        // Model warnings come first, up to 20, and the rescheduler's warnings fill what is left:
        // 18 from the model leave room for 2.
        if (!text.isEmpty() && warnings.size() < kMaxWarnings)
            warnings.append(text);
    }
    for (const std::string &note : rescheduled.summary.warnings)
        if (warnings.size() < kMaxWarnings)
            warnings.append(q(note));
    const QString reasoning
        = cleanText(answer->value(QStringLiteral("reasoning")).toString(), kMaxReasoningChars);
    // carry is cleared before the plan becomes JSON, so it is not part of the answer.
    rescheduled.project.carry.reset();
    const QJsonObject plan = QJsonDocument::fromJson(QByteArray::fromStdString(
                                                         model::toJson(rescheduled.project).dump()))
                                 .object();
    QJsonObject body{{QStringLiteral("generationId"), generationId},
                     {QStringLiteral("appProject"), plan},
                     {QStringLiteral("warnings"), warnings}};
    // Empty reasoning is sent as null rather than as an empty string.
    body.insert(QStringLiteral("reasoning"),
                reasoning.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(reasoning));
    return {200, body};
}

OptimizeAnswer rewriteWithChatModel(const ChatModel &model,
                                    const QByteArray &projectJson,
                                    const QString &focus,
                                    const QString &extraNotes,
                                    qint64 todayDay,
                                    const QString &generationId)
{
    // Made on this worker thread and turned by its own loop: the service's
    // event loop never waits for a model.
    QNetworkAccessManager network;
    QNetworkRequest request(model.url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // The key must not follow a redirect to another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // The Bearer header is sent only when a key was loaded.
    if (!model.apiKey.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + model.apiKey);
    QNetworkReply *reply
        = network.post(request, chatRequestBody(model, projectJson, focus, extraNotes));
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    bool timedOut = false;
    bool tooLarge = false;
    // The timer and the size check both abort the reply, which finishes it and quits the loop;
    // afterwards the flags tell which cause fired.
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64) {
        // received is the running byte count, so the reply is stopped once it passes
        // kMaxAnswerBytes, whatever size the server announced.
        if (received > kMaxAnswerBytes) {
            tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    limit.start(model.timeoutSeconds * 1000);
    // The loop is entered only if the reply has not already finished.
    if (!reply->isFinished())
        loop.exec();
    // The status is 0 when no HTTP answer came, for example when the connection was refused, and
    // it then counts as provider_unavailable.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    const QNetworkReply::NetworkError error = reply->error();
    // The reply is deleted here, before the manager on this stack goes out of scope.
    delete reply;

    // Causes are checked from most to least specific: timeout, size, 429, then any network error
    // or status outside 2xx. A 503, for example, gives 502 provider_unavailable.
    if (timedOut)
        return refused(504, "ai_timeout",
                       QStringLiteral("The language model did not answer within %1 seconds.")
                           .arg(model.timeoutSeconds));
    if (tooLarge)
        return badShape(QStringLiteral("The model's answer is larger than 16 MB."));
    if (status == 429)
        return refused(429, "ai_rate_limited");
    if (error != QNetworkReply::NoError || status < 200 || status > 299)
        return refused(502, "provider_unavailable",
                       QStringLiteral("The language model's endpoint answered %1.").arg(status));
    return rewriteFromChatAnswer(body, projectJson, todayDay, generationId);
}

} // namespace vs::service
