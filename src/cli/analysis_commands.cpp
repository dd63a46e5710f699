/*
 * Runs the check and explain commands: each parses its arguments, loads a project file, runs the
 * quality assessment or the date explanation, and writes either indented JSON or text laid out
 * like the application's own panels. JSON is built with nlohmann's ordered_json, so keys come out
 * in the order they are added, and absent optional values become null. Each command has a separate
 * JSON builder and text printer. When explain covers every task as JSON, it writes the array one
 * element at a time instead of building it whole.
 */
#include "cli/command.h"

#include "analysis/explain.h"
#include "analysis/explain_text.h"
#include "analysis/quality.h"
#include "analysis/quality_text.h"
#include "model/dates.h"
#include "model/outline.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <ostream>

namespace vs::cli {
namespace {

using Json = nlohmann::ordered_json;

// An empty optional becomes JSON null; otherwise the value is converted as it stands.
template<typename T>
Json orNull(const std::optional<T> &value)
{
    return value ? Json(*value) : Json(nullptr);
}

// Like orNull, but the day is written as text through dayText.
Json dayOrNull(const std::optional<schedule::Day> &day)
{
    return day ? Json(schedule::dayText(*day)) : Json(nullptr);
}

// --- check -------------------------------------------------------------

Json reportJson(const analysis::QualityReport &report)
{
    Json checks = Json::array();
    for (const analysis::QualityCheck &check : report.checks) {
        Json items = Json::array();
        for (const analysis::QualityItem &item : check.items)
            items.push_back({{"taskId", item.taskId},
                             {"title", item.title},
                             {"detail", item.detail},
                             {"value", orNull(item.value)},
                             {"relatedTitle", orNull(item.relatedTitle)}});
        // Each fact's variant value is written under its key with the alternative it holds; a
        // repeated key overwrites the earlier value.
        Json facts = Json::object();
        for (const analysis::Fact &fact : check.facts)
            std::visit([&](const auto &value) { facts[fact.key] = value; }, fact.value);
        checks.push_back({{"number", check.number},
                          {"key", check.key},
                          {"status", analysis::checkStatusName(check.status)},
                          {"reason", orNull(check.reason)},
                          {"metric", orNull(check.metric)},
                          {"unit", analysis::unitName(check.unit)},
                          {"threshold",
                           {{"op", analysis::thresholdOpName(check.threshold.op)},
                            {"value", check.threshold.value}}},
                          {"flagged", check.flagged},
                          {"denominator", orNull(check.denominator)},
                          {"items", std::move(items)},
                          {"facts", std::move(facts)}});
    }
    return {{"statusDate", schedule::dayText(report.statusDate)},
            {"statusDateSet", report.statusDateSet},
            {"activityCount", report.activityCount},
            {"summary",
             {{"passed", report.summary.passed},
              {"failed", report.summary.failed},
              {"notAssessed", report.summary.notAssessed}}},
            {"checks", std::move(checks)}};
}

// The drawer, top to bottom: a chip column, then each card's lines under its name.
void printReport(std::ostream &out,
                 const std::string &planName,
                 const analysis::QualityReport &report)
{
    // Sixteen columns fit "[Not assessed]" (14 characters) plus a two-space gap.
    constexpr std::size_t kChipWidth = 16; // "[Not assessed]" and a gap
    const std::string indent(kChipWidth, ' ');
    out << analysis::kQualityTitle << "\n";
    if (!planName.empty())
        out << planName << "\n";
    out << "\n";
    for (const std::string_view line : analysis::kQualityIntro)
        out << line << "\n";
    out << "\n"
        << analysis::statusDateLine(report) << "\n"
        << analysis::baselineLine(report) << "\n";
    // The gaps note is printed only when gapsNote returns one; the source is always a local file
    // here.
    if (const auto note = analysis::gapsNote(analysis::PlanSource::LocalFile, report.gaps))
        out << *note << "\n";
    out << "\n" << analysis::summaryLine(report) << "\n";
    for (const analysis::QualityCheck &check : report.checks) {
        std::string chip = "[" + std::string(analysis::statusChip(check.status).label) + "]";
        // Padding the chip to 16 columns lines up the check numbers; a label longer than that
        // would be cut.
        chip.resize(kChipWidth, ' ');
        out << "\n"
            << chip << check.number << ". " << analysis::checkName(check.key) << "\n"
            << indent << analysis::resultLine(check) << "\n"
            << indent << analysis::checkDescription(check.key) << "\n";
        // At most three items are listed per check; any further line comes from moreLine.
        for (std::size_t i = 0; i < check.items.size() && i < 3; ++i)
            out << indent << "- " << analysis::itemTitle(check.items[i]) << ": "
                << analysis::itemDetailText(check.items[i]) << "\n";
        if (const auto more = analysis::moreLine(check))
            out << indent << "  " << *more << "\n";
    }
}

// --- explain -----------------------------------------------------------

Json explanationJson(const analysis::TaskExplanation &e)
{
    Json predecessors = Json::array();
    for (const analysis::PredecessorExplanation &p : e.predecessors)
        predecessors.push_back({{"uid", p.uid},
                                {"type", model::linkTypeName(p.type)},
                                {"lagDays", p.lagDays},
                                {"allowsStart", dayOrNull(p.allowsStart)},
                                {"driving", p.driving},
                                {"through", p.through}});
    Json successors = Json::array();
    for (const analysis::SuccessorExplanation &s : e.successors)
        successors.push_back({{"uid", s.uid},
                              {"type", model::linkTypeName(s.type)},
                              {"lagDays", s.lagDays},
                              {"driven", s.driven}});
    // Constraint, deadline and span stay null when the explanation has none.
    Json constraint = nullptr;
    if (e.constraint)
        constraint = {{"type", model::constraintTypeName(e.constraint->type)},
                      {"date", dayOrNull(e.constraint->date)}};
    Json deadline = nullptr;
    if (e.deadline)
        deadline
            = {{"date", schedule::dayText(e.deadline->date)}, {"daysLate", e.deadline->daysLate}};
    Json span = nullptr;
    if (e.span)
        span = {{"firstUid", e.span->firstUid}, {"lastUid", e.span->lastUid}};
    return {{"uid", e.uid},
            {"reason", analysis::dateReasonName(e.reason)},
            {"allowedStart", dayOrNull(e.allowedStart)},
            {"gapDays", e.gapDays},
            {"isSummary", e.isSummary},
            {"predecessors", std::move(predecessors)},
            {"successors", std::move(successors)},
            {"constraint", std::move(constraint)},
            {"deadline", std::move(deadline)},
            {"span", std::move(span)},
            {"calendarName", e.calendarName}};
}

// "Why these dates" for one task, as the task details show it.
void printSection(std::ostream &out,
                  const analysis::TaskExplanation &e,
                  const analysis::TaskNames &names)
{
    out << names(e.uid) << "\n\n"
        << analysis::kWhyTheseDates << "\n"
        << analysis::headline(e, names) << "\n";
    if (!e.predecessors.empty()) {
        std::vector<std::string> descriptions;
        std::size_t width = 0;
        // The first pass collects the descriptions and their widest length. The second pads each
        // one to that width, so the states line up: descriptions of 12 and 20 characters both
        // become 20, followed by three spaces.
        for (const analysis::PredecessorExplanation &p : e.predecessors) {
            descriptions.push_back(analysis::predecessorDescription(p, names));
            width = std::max(width, descriptions.back().size());
        }
        out << "\n" << analysis::kPredecessorsLabel << "\n";
        for (std::size_t i = 0; i < descriptions.size(); ++i) {
            descriptions[i].resize(width, ' ');
            out << "  " << descriptions[i] << "   " << analysis::predecessorState(e.predecessors[i])
                << "\n";
        }
    }
    const auto successors = analysis::successorLine(e, names);
    const auto deadline = analysis::deadlineLine(e);
    out << "\n";
    if (successors)
        out << *successors << "\n";
    if (deadline)
        out << *deadline << "\n";
    out << analysis::calendarLine(e) << "\n";
}

void printReasons(std::ostream &out,
                  const model::Project &project,
                  const analysis::DriverAnalysis &analysis,
                  const analysis::TaskNames &names)
{
    constexpr std::size_t kTaskWidth = 40;
    // Text longer than width - 2 is cut to width - 3 characters plus "~", so at least one space
    // always separates columns. For example, at width 8 a 9-character UID becomes 5 characters,
    // "~" and two spaces. Every caller passes a width of at least 8.
    const auto cell = [](std::string text, std::size_t width) {
        if (text.size() > width - 2)
            text = text.substr(0, width - 3) + "~";
        text.resize(width, ' ');
        return text;
    };
    out << cell("UID", 8) << cell("Task", kTaskWidth) << cell("Start", 12) << "Why\n";
    for (std::size_t i = 0; i < project.tasks.size(); ++i) {
        const model::Task *task = project.tasks[i].get();
        // The column is cut at its width anyway, so the indent stops there too.
        std::string name(static_cast<std::size_t>(std::clamp(task->outlineLevel - 1, 0,
                                                             static_cast<int>(kTaskWidth / 2)))
                             * 2,
                         ' ');
        name += names(task->uid);
        // Summaries and undated tasks have no short reason.
        const auto reason = model::isSummaryAt(project.tasks, i)
                                ? std::nullopt
                                : analysis::shortReason(analysis, task->uid, names);
        // Only the date part of the start is shown; a task without a start gets a blank cell.
        const std::string start
            = task->start ? std::string(model::datePart(*task->start).value_or("")) : "";
        std::string line
            = cell(task->uid, 8) + cell(name, kTaskWidth) + cell(start, 12) + reason.value_or("");
        // Removes the padding left at the end of the line when there is no reason.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out << line << "\n";
    }
}

} // namespace

int runCheck(Context &context)
{
    // Takes exactly one file, the --json flag and a --today value; the analysis is measured
    // against that day.
    const Arguments arguments = parseArguments(context, 1, {"--json"}, {"--today"});
    const schedule::Day today = todayFrom(arguments);
    const model::Project project = loadProject(arguments.positional[0]);
    // A local Project XML file carries every field the checks read.
    const analysis::QualityReport report = analysis::assessQuality(project, {}, today);
    if (arguments.has("--json"))
        context.out << reportJson(report).dump(2) << "\n";
    else
        printReport(context.out, project.name, report);
    return kExitOk;
}

int runExplain(Context &context)
{
    // Takes one or two positionals: the file, and optionally a task UID.
    const Arguments arguments = parseArgumentsUpTo(context, 2, {"--json"}, {"--today"});
    if (arguments.positional.empty())
        throw UsageError("expected one file");
    // Explanations read the dates the file holds; --today is checked for form
    // only, as they never need one.
    todayFrom(arguments);
    const model::Project project = loadProject(arguments.positional[0]);
    const analysis::DriverAnalysis analysis = analysis::explainDates(project);
    const analysis::TaskNames names(project);

    if (arguments.positional.size() == 2) {
        const std::string &uid = arguments.positional[1];
        const auto e = analysis::explainTask(project, analysis, uid);
        // An unknown UID is a user error, not a usage error, because the arguments were well
        // formed.
        if (!e)
            throw UserError("This plan has no task with UID \"" + uid + "\".");
        if (arguments.has("--json"))
            context.out << explanationJson(*e).dump(2) << "\n";
        else
            printSection(context.out, *e, names);
        return kExitOk;
    }
    if (!arguments.has("--json")) {
        printReasons(context.out, project, analysis, names);
        return kExitOk;
    }
    // One task at a time: the whole array at once would hold every task's lists.
    context.out << "[";
    // Each element is dumped on its own and then re-indented. Two tasks give "[\n  {...},\n
    // {...}\n]\n", and an empty plan gives "[]\n".
    for (std::size_t i = 0; i < project.tasks.size(); ++i) {
        std::string entry = explanationJson(analysis::explainTaskAt(project, analysis, i)).dump(2);
        // Indented as an element of the array.
        for (std::size_t at = entry.find('\n'); at != std::string::npos;
             at = entry.find('\n', at + 1))
            entry.insert(at + 1, "  ");
        context.out << (i == 0 ? "\n  " : ",\n  ") << entry;
    }
    context.out << (project.tasks.empty() ? "]\n" : "\n]\n");
    return kExitOk;
}

} // namespace vs::cli
