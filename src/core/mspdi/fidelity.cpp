/*
 * Tells which kinds of information a save would lose by comparing element names. elementNames
 * scans XML text for start-tag names with a hand-written scanner. It keeps names in first-seen
 * order, strips namespace prefixes, and skips comments, CDATA, processing instructions and "<!"
 * declarations. fidelitySentence takes the names the opened file had, minus those in the new text
 * and plus those the writer dropped. It sorts them into the labelled groups of kGroups and builds
 * one English sentence naming up to four groups. Names that fall in no group only add "among other
 * settings", or give a generic sentence when no group is hit at all.
 */
#include "mspdi/fidelity.h"

#include <algorithm>
#include <span>
#include <unordered_set>

namespace vs::mspdi {
namespace {

bool isNameStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool isNameChar(char c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Length of the name at the start of the text, 0 when there is none.
std::size_t nameLength(std::string_view text)
{
    // Only ASCII letters and underscore can start a name, so a tag beginning with any other byte
    // yields 0 and is skipped by the scan.
    if (text.empty() || !isNameStart(text[0]))
        return 0;
    std::size_t n = 1;
    while (n < text.size() && isNameChar(text[n]))
        ++n;
    return n;
}

// Where a "<!" markup declaration ends: after its ">" at bracket depth 0, with quoted values
// and comments inside a document type declaration's internal subset skipped.
std::size_t declarationEnd(std::string_view text, std::size_t at)
{
    // Starts just past "<!". Brackets count the depth of an internal subset, so a '>' inside one
    // does not end the declaration. A quote character hides everything up to its match.
    int depth = 0;
    char quote = 0;
    for (std::size_t i = at + 2; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (text.compare(i, 4, "<!--") == 0) {
            const std::size_t end = text.find("-->", i + 4);
            if (end == std::string_view::npos)
                return text.size();
            // i lands on the "-->" closing '>', and the loop's ++i moves past it.
            i = end + 2;
        } else if (c == '[') {
            ++depth;
        } else if (c == ']') {
            // A stray ']' cannot push the depth below 0.
            depth = std::max(depth - 1, 0);
        } else if (c == '>' && depth == 0) {
            return i + 1;
        }
    }
    return text.size();
}

std::size_t pastTerminator(std::string_view text, std::size_t from, std::string_view terminator)
{
    // An unterminated construct runs to the end of the text, which ends the scan.
    const std::size_t end = text.find(terminator, from);
    return end == std::string_view::npos ? text.size() : end + terminator.size();
}

struct Group
{
    // The label is the phrase put in the sentence; the elements are the names that count toward
    // it.
    std::string_view label;
    std::span<const std::string_view> elements;
};

constexpr std::string_view kWork[]
    = {"Work",         "ActualWork",  "RemainingWork", "PercentWorkComplete",
       "OvertimeWork", "RegularWork", "ActualCost",    "RemainingCost",
       "ACWP",         "BCWP",        "BCWS"};
constexpr std::string_view kWbs[] = {"WBS", "WBSLevel", "OutlineNumber"};
constexpr std::string_view kOutlineCodes[] = {"OutlineCodes",
                                              "OutlineCode",
                                              "Masks",
                                              "Mask",
                                              "ValueList",
                                              "FieldGUID",
                                              "ValueGUID",
                                              "LeafOnly",
                                              "AllLevelsRequired",
                                              "OnlyTableValuesAllowed"};
constexpr std::string_view kTaskCalendars[] = {"CalendarUID", "IgnoreResourceCalendar"};
constexpr std::string_view kScheduling[] = {"HonorConstraints",
                                            "CriticalSlackLimit",
                                            "MultipleCriticalPaths",
                                            "Autolink",
                                            "SplitsInProgressTasks",
                                            "NewTaskStartDate",
                                            "NewTasksEffortDriven",
                                            "NewTasksEstimated",
                                            "MoveCompletedEndsBack",
                                            "MoveCompletedEndsForward",
                                            "MoveRemainingStartsBack",
                                            "MoveRemainingStartsForward",
                                            "ScheduleFromStart",
                                            "TaskUpdatesResource",
                                            "EffortDriven",
                                            "LevelingCanSplit",
                                            "LevelAssignments"};
constexpr std::string_view kCurrency[]
    = {"CurrencySymbol",          "CurrencyDigits",      "CurrencyCode",
       "CurrencySymbolPosition",  "DefaultStandardRate", "DefaultOvertimeRate",
       "DefaultFixedCostAccrual", "FixedCostAccrual"};
constexpr std::string_view kEarnedValue[]
    = {"EarnedValueMethod", "DefaultTaskEVMethod", "BaselineForEarnedValue"};
constexpr std::string_view kFiscalYear[] = {"FiscalYearStart", "FYStartDate", "WeekStartDay"};
constexpr std::string_view kProgress[]
    = {"RemainingDuration", "ResumeValid", "Estimated", "Recurring"};
constexpr std::string_view kDisplay[]
    = {"HideBar", "Rollup", "IsCollapsed", "ShowIndent", "BarStyles"};

// The order here is the order labels appear in the sentence, and it decides which four are named
// when more are hit.
constexpr Group kGroups[] = {
    {"work and actuals", kWork},
    {"WBS codes", kWbs},
    {"custom outline codes and their lookup lists", kOutlineCodes},
    {"per-task calendars", kTaskCalendars},
    {"scheduling options", kScheduling},
    {"currency and rate settings", kCurrency},
    {"earned-value settings", kEarnedValue},
    {"the fiscal year and week start", kFiscalYear},
    {"remaining-duration and progress detail", kProgress},
    {"display options", kDisplay},
};

// At most this many labels are named; the rest are summed up as "among other settings".
constexpr std::size_t kGroupsNamed = 4;

} // namespace

std::vector<std::string> elementNames(std::string_view text)
{
    std::vector<std::string> names;
    std::unordered_set<std::string_view> seen;
    std::size_t i = 0;
    while ((i = text.find('<', i)) != std::string_view::npos) {
        const std::string_view rest = text.substr(i);
        if (rest.starts_with("<!--")) {
            i = pastTerminator(text, i + 4, "-->");
            continue;
        }
        if (rest.starts_with("<![CDATA[")) {
            i = pastTerminator(text, i + 9, "]]>");
            continue;
        }
        if (rest.starts_with("<?")) {
            i = pastTerminator(text, i + 2, "?>");
            continue;
        }
        // Comments and CDATA are checked first because they also begin with "<!" but end
        // differently.
        if (rest.starts_with("<!")) {
            i = declarationEnd(text, i);
            continue;
        }
        ++i;
        std::size_t length = nameLength(text.substr(i));
        // An end tag's '/' is not a name start, so it is passed over here.
        if (length == 0)
            continue; // an end tag or stray "<"
        std::size_t start = i;
        // A prefixed name keeps only its local part, so "<p:Task>" counts as "Task". "<p:>" or
        // "<p:1>" is skipped.
        if (i + length < text.size() && text[i + length] == ':') {
            const std::size_t local = nameLength(text.substr(i + length + 1));
            if (local == 0)
                continue;
            start = i + length + 1;
            length = local;
        }
        const std::size_t after = start + length;
        // The name must be followed by whitespace, '/' or '>'. This drops a tag cut off at the end
        // of the text or one holding a character outside the allowed set.
        if (after >= text.size()
            || !(isSpace(text[after]) || text[after] == '/' || text[after] == '>'))
            continue;
        const std::string_view name = text.substr(start, length);
        // `seen` holds views into `text`, which outlives this call, while `names` keeps copies in
        // first-seen order.
        if (seen.insert(name).second)
            names.emplace_back(name);
        // Scanning resumes after the name; the attributes that follow hold no '<' in well-formed
        // XML.
        i = after;
    }
    return names;
}

std::optional<std::string> fidelitySentence(const std::vector<std::string> &openedNames,
                                            std::string_view newText,
                                            const std::vector<std::string> &dropped)
{
    // Scans the new text once, then compares with the overload below.
    return fidelitySentence(openedNames, elementNames(newText), dropped);
}

std::optional<std::string> fidelitySentence(const std::vector<std::string> &openedNames,
                                            const std::vector<std::string> &written,
                                            const std::vector<std::string> &dropped)
{
    const std::unordered_set<std::string_view> writtenSet(written.begin(), written.end());
    const std::unordered_set<std::string_view> droppedSet(dropped.begin(), dropped.end());
    std::unordered_set<std::string_view> missing;
    for (const std::string &name : openedNames) {
        // A name counts as missing when the new text lacks it, or when the writer reported
        // dropping it even though other records still hold it.
        if (!writtenSet.contains(name) || droppedSet.contains(name))
            missing.insert(name);
    }
    if (missing.empty())
        return std::nullopt;

    std::vector<std::string_view> labels;
    for (const Group &group : kGroups) {
        bool named = false;
        for (std::string_view element : group.elements)
            named = missing.erase(element) > 0 || named;
        if (named)
            labels.push_back(group.label);
    }
    // Every missing name lies outside all groups, so the sentence names none.
    if (labels.empty()) {
        return "Saving keeps what Velmora Schedule understands. Some settings this file carries "
               "will not be written back.";
    }

    const std::size_t shown = std::min(labels.size(), kGroupsNamed);
    // `rest` counts the labels beyond four, plus one if ungrouped names remain. Six labels give
    // rest = 2; two labels and no leftovers give 0.
    const std::size_t rest = labels.size() - shown + (missing.empty() ? 0 : 1);
    std::string sentence = "Saving will not write back ";
    for (std::size_t i = 0; i < shown; ++i) {
        // Joins as "A, B, C and D". With two labels the result reads "Saving will not write back
        // work and actuals and WBS codes."
        if (i > 0)
            sentence += i + 1 == shown ? " and " : ", ";
        sentence += labels[i];
    }
    if (rest > 0)
        sentence += ", among other settings";
    sentence += '.';
    return sentence;
}

} // namespace vs::mspdi
