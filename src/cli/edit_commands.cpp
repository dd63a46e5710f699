/*
 * Applies a file of JSON-lines edit operations to a loaded schedule and reports what each line
 * did. runApply first parses every non-blank line into an edit op. It then feeds the ops in file
 * order to one EditSession, recording for each line whether it was applied, refused or unchanged,
 * and which tasks it moved. Afterwards it combines the load warnings with the chart model's
 * warnings into schedule notes. It prints either one JSON document or plain text, and writes the
 * edited project only when -o names a target.
 */
#include "cli/command.h"

#include "chart/chart_model.h"
#include "edit/session.h"
#include "model/dates.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <ostream>
#include <sstream>

namespace vs::cli {
namespace {

using Json = nlohmann::ordered_json;

// Plain-text form of an optional day for the moved-task lines; an absent day prints as the word
// none.
std::string dayOrBlank(const std::optional<schedule::Day> &day)
{
    return day ? model::formatDay(*day) : std::string("none");
}

// JSON counterpart of dayOrBlank: an absent day becomes null rather than a string.
Json dayJson(const std::optional<schedule::Day> &day)
{
    return day ? Json(model::formatDay(*day)) : Json(nullptr);
}

} // namespace

int runApply(Context &context)
{
    const Arguments arguments = parseArguments(context, 2, {"--json"}, {"-o", "--today"});
    // The default today is the whole number of days since the system clock's epoch, floored; a
    // clock 1.5 days past the epoch gives day 1.
    schedule::Day today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())
                              .time_since_epoch()
                              .count();
    // The date is checked with isValidPlainDate before dayNumber's result is dereferenced.
    if (const auto given = arguments.option("--today")) {
        if (!model::isValidPlainDate(*given))
            throw UsageError("--today takes a date as YYYY-MM-DD");
        today = *model::dayNumber(*given);
    }
    const LoadedSchedule loaded = loadSchedule(arguments.positional[0]);

    // Read every line first: a script with a broken line applies nothing.
    std::vector<std::pair<std::size_t, edit::EditOp>> edits;
    std::istringstream lines(readFileBytes(arguments.positional[1]));
    std::string line;
    // Numbering counts every line, blank ones included, so messages and the "line" field match the
    // script file's own line numbers.
    for (std::size_t number = 1; std::getline(lines, line); ++number) {
        // Lines of only spaces, tabs or carriage returns are skipped but still advance the line
        // number.
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        // Parsing with exceptions turned off gives a discarded value on bad JSON, which becomes a
        // UserError naming the line and file.
        const nlohmann::json json = nlohmann::json::parse(line, nullptr, false);
        if (json.is_discarded())
            throw UserError("Line " + std::to_string(number) + " of " + arguments.positional[1]
                            + " is not JSON.");
        auto op = edit::editOpFromJson(json);
        if (!op)
            throw UserError("Line " + std::to_string(number) + " of " + arguments.positional[1]
                            + " is not an edit: " + op.error().message + ".");
        edits.emplace_back(number, std::move(op).value());
    }

    // The session works on a shared, read-only copy of the loaded project plus the chosen today.
    edit::EditSession session(std::make_shared<const model::Project>(loaded.project), true, today);
    Json results = Json::array();
    std::ostream &out = context.out;
    const bool json = arguments.has("--json");
    for (const auto &[number, op] : edits) {
        Json result{{"line", number}, {"type", edit::typeName(op)}};
        // Each edit runs on the result of all the edits before it, so the order of the script's
        // lines matters.
        switch (session.edit(op)) {
        case edit::EditSession::Outcome::Applied:
            result["outcome"] = "applied";
            // After Applied, the last entry of past() is the edit just made, so its label
            // describes this line.
            result["label"] = session.past().back().label;
            if (!json)
                out << number << ": applied " << session.past().back().label << "\n";
            break;
        case edit::EditSession::Outcome::Refused:
            result["outcome"] = "refused";
            result["reason"] = *session.refusal();
            if (!json)
                out << number << ": refused: " << *session.refusal() << "\n";
            break;
        case edit::EditSession::Outcome::Unchanged:
            result["outcome"] = "unchanged";
            if (!json)
                out << number << ": no change\n";
            break;
        }
        Json moved = Json::array();
        // moved() is read only for applied edits; refused and unchanged lines report an empty
        // moved list.
        const bool applied = result["outcome"] == "applied";
        for (const edit::MovedTask &task :
             applied ? session.moved() : std::vector<edit::MovedTask>{}) {
            moved.push_back({{"uid", task.uid},
                             {"name", task.name},
                             {"fromStart", dayJson(task.fromStart)},
                             {"toStart", dayJson(task.toStart)},
                             {"fromFinish", dayJson(task.fromFinish)},
                             {"toFinish", dayJson(task.toFinish)}});
            if (!json)
                out << "   moved \"" << task.name << "\": " << dayOrBlank(task.fromStart) << ".."
                    << dayOrBlank(task.fromFinish) << " -> " << dayOrBlank(task.toStart) << ".."
                    << dayOrBlank(task.toFinish) << "\n";
        }
        result["moved"] = std::move(moved);
        results.push_back(std::move(result));
        // Clearing the refusal keeps one line's reason from lingering into the next line's result.
        session.clearRefusal();
    }

    // The notes combine the file's own load warnings with the warnings the chart model raises for
    // the edited project.
    std::vector<std::string> openWarnings = loaded.project.warnings;
    const auto chartModel = chart::buildChartModel(session.project());
    for (const std::string &warning : chartModel->warnings)
        openWarnings.push_back(warning);
    // When the session has no schedule summary, a default-constructed one stands in.
    const std::vector<std::string> notes = schedule::scheduleNotes(
        openWarnings, session.schedule().value_or(schedule::ScheduleSummary{}), *session.project());
    if (json) {
        out << Json{{"results", std::move(results)}, {"notes", notes}}.dump(2) << "\n";
    } else if (!notes.empty()) {
        out << notes.size() << (notes.size() == 1 ? " note" : " notes") << ":\n";
        for (const std::string &note : notes)
            out << "  - " << note << "\n";
    }
    // Without -o nothing is written; the command only reports.
    if (const auto target = arguments.option("-o"))
        saveProjectXml(context, *target, *session.project(), loaded.elementNames);
    return kExitOk;
}

} // namespace vs::cli
