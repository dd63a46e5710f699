/*
 * Reads a CSV task table back into a model::Project in two passes over the records that records()
 * splits out. The header row is mapped to column indices, and only a "Name" column is required.
 * The first pass builds one Task per data row from its outline level, milestone and summary flags,
 * duration, dates and percent complete. It also records which uid each Row number belongs to. The
 * second pass uses that map to resolve predecessor references, then turns each Resources cell into
 * shared resources and assignments. Finally the project's start and end dates are taken from the
 * tasks, and the first bad cell stops the read with a sentence naming its row.
 */
#include "mspdi/csv_read.h"

#include "edit/predecessors.h"
#include "model/dates.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <unordered_map>
#include <vector>

namespace vs::mspdi {
namespace {

using namespace vs::model;

using Row = std::vector<std::string>;

// RFC 4180 records, as spreadsheets write them: quoted cells may hold commas,
// quotes (doubled) and line breaks; lines end in CRLF or LF.
std::vector<Row> records(std::string_view text)
{
    std::vector<Row> rows;
    Row row;
    std::string cell;
    // `quoted` is true between an opening quote and its closing one. `any` records that the
    // current record has shown a quote, a comma or a character, so a blank line adds no row but a
    // line holding only "" or a single comma still does.
    bool quoted = false;
    bool any = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Inside quotes, a doubled quote stands for one literal quote. A single quote ends
            // quoting, and the cell carries on unquoted, so a"b"c reads as abc.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                cell += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                cell += c;
            }
            continue;
        }
        // A quote opens quoting wherever it falls outside quotes, not only at the start of a cell.
        if (c == '"') {
            quoted = true;
            any = true;
        } else if (c == ',') {
            row.push_back(std::move(cell));
            cell.clear();
            any = true;
        } else if (c == '\r' || c == '\n') {
            // CRLF counts as one line end, and a lone CR or LF also ends a record.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            if (any || !cell.empty()) {
                row.push_back(std::move(cell));
                rows.push_back(std::move(row));
            }
            row.clear();
            cell.clear();
            any = false;
        } else {
            cell += c;
            any = true;
        }
    }
    // Text that does not end in a line break still yields its last record. An unclosed quote puts
    // the rest of the text into that last cell.
    if (any || !cell.empty()) {
        row.push_back(std::move(cell));
        rows.push_back(std::move(row));
    }
    return rows;
}

// Only spaces and tabs are trimmed; line breaks kept inside a quoted cell stay.
std::string_view trimmed(std::string_view text)
{
    const auto space = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return text;
}

// The apostrophe the writer puts before text a spreadsheet would take for a formula.
std::string textOf(std::string_view cell)
{
    // The apostrophe is removed only before one of these characters, so "'=A1" reads as "=A1"
    // while "'abc" keeps its apostrophe.
    if (cell.size() >= 2 && cell.front() == '\'')
        switch (cell[1]) {
        case '=':
        case '+':
        case '-':
        case '@':
        case '\t':
        case '\r': cell.remove_prefix(1); break;
        default: break;
        }
    return std::string(cell);
}

std::optional<double> numberOf(std::string_view cell)
{
    cell = trimmed(cell);
    if (cell.empty())
        return std::nullopt;
    double value = 0;
    // from_chars must consume the whole trimmed cell, so "12 days" or "1,5" give no number. It
    // takes no leading plus sign, and isfinite rejects any infinity or NaN it parses.
    const auto [end, error] = std::from_chars(cell.data(), cell.data() + cell.size(), value);
    if (error != std::errc() || end != cell.data() + cell.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

bool yes(std::string_view cell)
{
    cell = trimmed(cell);
    // Any other text, including an empty cell, counts as no.
    return cell == "Yes" || cell == "yes" || cell == "YES" || cell == "TRUE" || cell == "true"
           || cell == "1";
}

std::string rowText(std::size_t number)
{
    // The number is the record index: the header is 0 and the first task row is 1. It counts
    // records, not text lines, so a quoted cell holding a line break does not shift it.
    return "row " + std::to_string(number);
}

} // namespace

Result<Project> readTaskTableCsv(std::string_view text)
{
    // Drops the UTF-8 byte-order mark that taskTableCsv writes, so a table saved with or without
    // it reads the same.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    const std::vector<Row> rows = records(text);
    if (rows.empty())
        return Error{"The table is empty."};

    // Maps trimmed header text to its column. A repeated header keeps its first column, because
    // emplace does not overwrite.
    std::map<std::string, std::size_t, std::less<>> columns;
    for (std::size_t i = 0; i < rows[0].size(); ++i)
        columns.emplace(std::string(trimmed(rows[0][i])), i);
    const auto column = [&](std::string_view name) -> std::optional<std::size_t> {
        const auto it = columns.find(name);
        return it == columns.end() ? std::nullopt : std::optional(it->second);
    };
    const auto name = column("Name");
    if (!name)
        return Error{"Its first row names no \"Name\" column, so it is not a task table."};
    // Each of these columns may be absent, leaving an empty optional, and `cell` then reads an
    // empty view for every row.
    const auto rowColumn = column("Row");
    const auto level = column("Outline level");
    const auto duration = column("Duration (days)");
    const auto start = column("Start");
    const auto finish = column("Finish");
    const auto percent = column("% complete");
    const auto predecessors = column("Predecessors");
    const auto milestone = column("Milestone");
    const auto summary = column("Summary");
    const auto resourcesColumn = column("Resources");

    const auto cell = [](const Row &row, std::optional<std::size_t> index) -> std::string_view {
        // A row shorter than the header reads its missing cells as empty.
        return index && *index < row.size() ? std::string_view(row[*index]) : std::string_view();
    };

    Project project;
    project.minutesPerDay = kDefaultMinutesPerDay;
    const double hoursPerDay = kDefaultMinutesPerDay / 60.0;
    std::unordered_map<std::string, std::string> uidOfRow;
    std::vector<std::shared_ptr<Task>> tasks;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const Row &row = rows[r];
        auto task = std::make_shared<Task>();
        // The uid is the record index as text. The id comes from the Row column, or equals the uid
        // when that cell is blank. uidOfRow is keyed by this id because predecessor cells name
        // rows by it, so two rows with the same id fail the read.
        task->uid = std::to_string(r);
        task->id = std::string(trimmed(textOf(cell(row, rowColumn))));
        if (task->id.empty())
            task->id = task->uid;
        if (!uidOfRow.emplace(task->id, task->uid).second)
            return Error{"Row " + task->id + " appears twice."};
        task->name = textOf(cell(row, name));
        // An empty or non-numeric level leaves the task's default level. 2.0 is accepted as 2,
        // while 2.5, 0 or 101 fail.
        if (const auto value = numberOf(cell(row, level))) {
            if (*value < 1 || *value > 100 || *value != std::floor(*value))
                return Error{"The outline level on " + rowText(r)
                             + " is not a whole number from 1 to 100."};
            task->outlineLevel = static_cast<int>(*value);
        }
        task->isMilestone = yes(cell(row, milestone));
        task->isSummary = yes(cell(row, summary));
        if (const std::string_view days = trimmed(cell(row, duration)); !days.empty()) {
            const auto value = numberOf(days);
            if (!value || *value < 0)
                return Error{"The duration on " + rowText(r) + " is not a number of days."};
            // Days become hours at the default working day, so 2.5 days is 2.5 × hoursPerDay
            // hours.
            task->estimatedHours = *value * hoursPerDay;
            // A zero duration marks a milestone only when the table has no Milestone column at
            // all; when that column exists, its cell decides.
            if (*value == 0 && !milestone)
                task->isMilestone = true;
        }
        // Each day read gets a fixed time appended: starts at 08:00:00 and finishes at 17:00:00. A
        // blank date cell leaves that field unset.
        for (const auto &[index, field, time] :
             {std::tuple{start, &task->start, "T08:00:00"}, {finish, &task->finish, "T17:00:00"}}) {
            // The text is held here: a view of a temporary would outlive it.
            const std::string written = textOf(cell(row, index));
            const std::string_view day = trimmed(written);
            if (day.empty())
                continue;
            const auto read = readTypedDay(day);
            if (!read)
                return Error{"The date \"" + std::string(day) + "\" on " + rowText(r)
                             + " is not a day."};
            *field = *read + time;
        }
        // Runs after both dates are read, so a milestone's finish is always its start, whatever
        // the Finish cell said.
        if (task->isMilestone && task->start)
            task->finish = task->start;
        if (const auto value = numberOf(cell(row, percent))) {
            if (*value < 0 || *value > 100)
                return Error{"The % complete on " + rowText(r) + " is not from 0 to 100."};
            // The percentage is rounded to the nearest whole number, so 33.5 becomes 34.
            task->percentComplete = static_cast<int>(std::lround(*value));
        }
        tasks.push_back(std::move(task));
    }

    // Links and resources name rows, so they are read once every row is known.
    std::map<std::string, std::string, std::less<>> resourceUids;
    // Resolves the row numbers written in a Predecessors cell to uids through uidOfRow. This works
    // only now that every row is known, so a link may name a row above or below its own.
    const edit::RowLookup lookup = [&](std::string_view number) -> std::optional<std::string> {
        const auto it = uidOfRow.find(std::string(number));
        return it == uidOfRow.end() ? std::nullopt : std::optional(it->second);
    };
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        const Row &row = rows[i + 1];
        Task &task = *tasks[i];
        if (const std::string links = textOf(cell(row, predecessors)); !trimmed(links).empty()) {
            // The parser's message is wrapped with the row number, and the first unreadable cell
            // ends the whole read.
            auto parsed = edit::parsePredecessors(links, lookup, kDefaultMinutesPerDay);
            if (const auto *message = std::get_if<std::string>(&parsed))
                return Error{"The predecessors on " + rowText(i + 1)
                             + " could not be read: " + *message};
            for (const edit::LinkSpec &parsedLink : std::get<0>(parsed)) {
                PredecessorLink link;
                link.predecessorUid = parsedLink.predecessorUid;
                // A link type name that linkTypeFromName does not recognise becomes
                // finish-to-start.
                link.type = linkTypeFromName(parsedLink.type).value_or(LinkType::FS);
                link.lagDays = parsedLink.lagDays;
                link.lagMinutes = parsedLink.lagMinutes;
                task.predecessorLinks.push_back(std::move(link));
            }
        }
        // Splits the cell on ';' and trims each name. Empty pieces and names repeated within the
        // same cell are skipped, so "Ann; Bo;Ann" gives two assignments.
        std::string_view names = cell(row, resourcesColumn);
        std::vector<std::string> seen;
        while (!names.empty()) {
            const std::size_t end = names.find(';');
            const std::string resourceName(trimmed(names.substr(0, end)));
            names = end == std::string_view::npos ? std::string_view() : names.substr(end + 1);
            if (resourceName.empty()
                || std::find(seen.begin(), seen.end(), resourceName) != seen.end())
                continue;
            seen.push_back(resourceName);
            // The uid argument is built before insertion, so the first new name gets "1" and the
            // second "2". A name seen on an earlier row keeps its uid and only gains another
            // assignment.
            auto [it, added]
                = resourceUids.try_emplace(resourceName, std::to_string(resourceUids.size() + 1));
            if (added) {
                auto resource = std::make_shared<Resource>();
                resource->uid = it->second;
                resource->name = resourceName;
                project.resources.push_back(std::move(resource));
            }
            auto assignment = std::make_shared<Assignment>();
            assignment->taskUid = task.uid;
            assignment->resourceUid = it->second;
            project.assignments.push_back(std::move(assignment));
        }
    }
    // Tasks are moved into the project only after the second pass, which indexes `tasks` in step
    // with `rows`.
    for (std::shared_ptr<Task> &task : tasks)
        project.tasks.push_back(std::move(task));
    for (const TaskPtr &task : project.tasks) {
        // The project span runs from the earliest start to the latest finish, with dates compared
        // as text. Both ends stay empty when no task has a date.
        if (task->start && (project.startDate.empty() || *task->start < project.startDate))
            project.startDate = *task->start;
        if (task->finish && (project.endDate.empty() || *task->finish > project.endDate))
            project.endDate = *task->finish;
    }
    return project;
}

} // namespace vs::mspdi
