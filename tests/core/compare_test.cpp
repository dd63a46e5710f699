/*
 * Exercises the version comparison. compareVersions matches the tasks of two plans by uid, by
 * outline path and name, or by activity ID, then reports field changes per task, counts, notes,
 * critical-path movement and finish shifts. The analysis text helpers turn a result into
 * sentences, tooltip lines, CSV rows and button labels. Plans come from the fixture's plan() and
 * Task, whose positional fields start with uid, hours, level, links, start, finish and percent.
 * picture() reduces a result's task list to strings so whole outcomes compare at once.
 */
#include "analysis/compare.h"
#include "analysis/compare_text.h"
#include "plan_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace vs;
using namespace fixture;
using analysis::ChangeField;
using analysis::ChangeKind;
using analysis::ComparisonResult;
using analysis::MatchMethod;

namespace {

// Side a is the file named here and side b is the current version. The texts below say "Old.xml"
// for a and "this version" for b.
constexpr const char *kOther = "Old.xml";

ComparisonResult
compare(const model::Project &a, const model::Project &b, MatchMethod method = MatchMethod::Uid)
{
    return analysis::compareVersions(a, b, method);
}

// "<kind> <uid>[ field,field...]" per task change, in the result's order.
std::vector<std::string> picture(const ComparisonResult &result)
{
    std::vector<std::string> out;
    for (const auto &t : result.tasks) {
        std::string line = t.kind == ChangeKind::Added     ? "added "
                           : t.kind == ChangeKind::Removed ? "removed "
                                                           : "changed ";
        line += t.uid;
        // The first field name follows a space and later ones follow commas, giving for example
        // "changed 13 duration,name".
        for (std::size_t i = 0; i < t.changes.size(); ++i)
            line += (i ? "," : " ") + std::string(analysis::changeFieldName(t.changes[i].field));
        out.push_back(line);
    }
    return out;
}

// Each task is copied before it is flagged, so the caller's shared task objects are untouched.
// Listed uids become critical and every other task is cleared.
model::Project withCritical(model::Project project, const std::vector<std::string> &uids)
{
    for (auto &task : project.tasks) {
        auto copy = std::make_shared<model::Task>(*task);
        copy->isCritical = std::find(uids.begin(), uids.end(), copy->uid) != uids.end();
        task = copy;
    }
    return project;
}

// Adds a custom field named "Activity ID" and gives the listed tasks a value under the same field
// id. Each matching task is copied first so the input plan is not modified.
model::Project withActivityIds(model::Project project,
                               const std::vector<std::pair<std::string, std::string>> &ids)
{
    auto field = std::make_shared<model::CustomField>();
    field->fieldId = "188743731";
    field->name = "Activity ID";
    project.extendedAttributes.push_back(field);
    for (auto &task : project.tasks) {
        for (const auto &[uid, id] : ids) {
            if (task->uid == uid) {
                auto copy = std::make_shared<model::Task>(*task);
                copy->extendedValues.push_back({"188743731", id});
                task = copy;
            }
        }
    }
    return project;
}

} // namespace

// Renumbered unique IDs: few match by uid, so outline matching is suggested;
// under it the pair with one path and name on one side is ambiguous.
TEST(Compare, RenumberedPlanSuggestsOutlineAndLeavesTheDuplicateUnmatched)
{
    // Four level-1 tasks of 8 hours, Design, Build, Test and Ship. The long positional list only
    // fills the fields up to the name.
    const auto a = plan({{"1",
                          8,
                          1,
                          {},
                          nullptr,
                          nullptr,
                          0,
                          false,
                          {},
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          false,
                          nullptr,
                          "Design"},
                         {"2",
                          8,
                          1,
                          {},
                          nullptr,
                          nullptr,
                          0,
                          false,
                          {},
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          false,
                          nullptr,
                          "Build"},
                         {"3",
                          8,
                          1,
                          {},
                          nullptr,
                          nullptr,
                          0,
                          false,
                          {},
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          false,
                          nullptr,
                          "Test"},
                         {"4",
                          8,
                          1,
                          {},
                          nullptr,
                          nullptr,
                          0,
                          false,
                          {},
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          false,
                          nullptr,
                          "Ship"}});
    const auto named = [](const char *uid, const char *name, double hours = 8) {
        Task t{uid, hours};
        t.name = name;
        return t;
    };
    // b keeps uid 1, renumbers the rest to 12 to 14, changes case and spacing in names, doubles
    // Test to 16 hours, and adds "ship", whose key equals that of "Ship".
    const auto b = plan({named("1", "design"), named("12", "  Build "), named("13", "TEST", 16),
                         named("14", "Ship"), named("15", "ship")});

    // By uid only "1" lines up: one match out of five tasks is the 0.2 rate, which is low enough
    // that outline matching is suggested.
    const auto byUid = compare(a, b);
    EXPECT_EQ(byUid.matching.matched, 1u);
    EXPECT_DOUBLE_EQ(byUid.matching.matchRate, 0.2);
    EXPECT_TRUE(byUid.matching.fallbackSuggested);
    const auto warn = analysis::matchLine(byUid, kOther);
    EXPECT_EQ(warn.text,
              "Only 20% of tasks share a task ID with Old.xml, so these counts are not reliable.");
    EXPECT_TRUE(warn.warning);
    EXPECT_EQ(warn.button, "Match by outline and name");

    // By outline and name, Design, Build and Test match even though their raw names differ, so a
    // name change is still reported. Ship in a and both Ship tasks in b share one key, so all
    // three are left ambiguous rather than added or removed.
    const auto byOutline = compare(a, b, MatchMethod::OutlinePathAndName);
    EXPECT_EQ(picture(byOutline), (std::vector<std::string>{"changed 1 name", "changed 12 name",
                                                            "changed 13 duration,name"}));
    EXPECT_EQ(byOutline.matching.matched, 3u);
    EXPECT_EQ(byOutline.matching.unmatchedA, 1u);
    EXPECT_EQ(byOutline.matching.unmatchedB, 2u);
    EXPECT_FALSE(byOutline.matching.fallbackSuggested);
    ASSERT_EQ(byOutline.matching.ambiguous.size(), 3u);
    // Ambiguous entries from side b come before those from side a.
    EXPECT_EQ(byOutline.matching.ambiguous[0], (analysis::AmbiguousTask{"b", "14", "Ship"}));
    EXPECT_EQ(byOutline.matching.ambiguous[2], (analysis::AmbiguousTask{"a", "4", "Ship"}));
    EXPECT_EQ(byOutline.counts.added + byOutline.counts.removed, 0u);
    EXPECT_EQ(byOutline.notes,
              (std::vector<std::string>{
                  "Tasks were matched by outline path and name, because their IDs did not line up.",
                  "3 tasks share an outline path and name with another task, so they were left "
                  "unmatched."}));
    const auto line = analysis::matchLine(byOutline, kOther);
    // 3 matched out of 5 gives 60%, and the button now offers the other method.
    EXPECT_EQ(line.text, "60% matched by outline and name");
    EXPECT_EQ(line.button, "Match by task ID");
}

TEST(Compare, OutlineKeysNormaliseWhiteSpaceAndCase)
{
    // Keys are lower-cased, including non-ASCII letters, and their white space runs, including
    // tabs and no-break and em spaces, collapse to one space and are trimmed at both ends.
    const std::pair<const char *, const char *> cases[] = {
        {"  Design   Phase ", "design phase"},
        {"\xC3\x89TUDE", "\xC3\xA9tude"},                    // ÉTUDE
        {"\xC2\xA0Tab\tX\xE2\x80\x83", "tab x"},             // no-break and em spaces
        {"\xD0\x9F\xD0\xA0\xD0\x9E\xD0\x95\xD0\x9A\xD0\xA2", // ПРОЕКТ
         "\xD0\xBF\xD1\x80\xD0\xBE\xD0\xB5\xD0\xBA\xD1\x82"},
    };
    for (const auto &[name, key] : cases)
        EXPECT_EQ(analysis::normalisedName(name), key) << name;
}

TEST(Compare, ActivityIdsMatchAcrossUidsAndDuplicatesAreAmbiguous)
{
    // a gives IDs to 1 to 3; b gives A100 to 11 and A200 to both 12 and 13, while A300 appears
    // only in a.
    const auto a = withActivityIds(plan({{"1"}, {"2"}, {"3"}, {"4"}}),
                                   {{"1", "A100"}, {"2", "A200"}, {"3", "A300"}});
    const auto b = withActivityIds(plan({{"11", 16}, {"12"}, {"13"}, {"14"}}),
                                   {{"11", "A100"}, {"12", "A200"}, {"13", "A200"}});
    EXPECT_EQ(analysis::initialMatchMethod(a, b), MatchMethod::ActivityId);
    const auto r = compare(a, b, MatchMethod::ActivityId);
    // 14 and 4 carry no activity ID: unmatched, not ambiguous.
    EXPECT_EQ(picture(r), (std::vector<std::string>{"changed 11 duration,name", "added 14",
                                                    "removed 3", "removed 4"}));
    // The three ambiguous tasks are 2 in a and 12 and 13 in b, all with A200. Task 3 is removed
    // because A300 has no partner.
    EXPECT_EQ(r.matching.ambiguous.size(), 3u);
    EXPECT_TRUE(r.matching.activityIds);
    EXPECT_EQ(r.notes.at(0),
              "3 tasks share an Activity ID with another task, so they were left unmatched.");
}

// A leaf of a that is a summary in b is neither added nor removed.
TEST(Compare, TaskThatBecameASummaryIsCountedApart)
{
    const auto a = plan({{"1"}, {"2"}});
    // Task 3 at level 2 sits under 2, so 2 is a summary in b and is left out of the change list.
    const auto b = plan({{"1"}, {"2"}, {"3", 8, 2}});
    const auto r = compare(a, b);
    EXPECT_EQ(picture(r), (std::vector<std::string>{"added 3"}));
    EXPECT_EQ(r.becameSummary, 1u);
    EXPECT_EQ(r.notes, (std::vector<std::string>{
                           "1 task became a summary or stopped being one, and is left out."}));
    // The reverse direction: the summary of a is a leaf in b.
    const auto back = compare(b, a);
    EXPECT_EQ(picture(back), (std::vector<std::string>{"removed 3"}));
    EXPECT_EQ(back.becameSummary, 1u);
}

// A lag change on a matched predecessor is one lag change, whatever the uids.
TEST(Compare, LagChangeIsReportedAsALagChange)
{
    const auto a = plan({{"1"}, {"2", 8, 1, {link("1", LinkType::FS, 480)}}});
    const auto b = plan({{"1"}, {"2", 8, 1, {link("1", LinkType::FS, 960)}}});
    // The same plan as b with new uids. Its link names 11, which matches 1 by outline and name, so
    // the link is compared through the match rather than by raw uid.
    const auto renumbered = plan({{"11",
                                   8,
                                   1,
                                   {},
                                   nullptr,
                                   nullptr,
                                   0,
                                   false,
                                   {},
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   false,
                                   nullptr,
                                   "Task 1"},
                                  {"12",
                                   8,
                                   1,
                                   {link("11", LinkType::FS, 960)},
                                   nullptr,
                                   nullptr,
                                   0,
                                   false,
                                   {},
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   false,
                                   nullptr,
                                   "Task 2"}});
    const std::pair<const model::Project *, MatchMethod> cases[]
        = {{&b, MatchMethod::Uid}, {&renumbered, MatchMethod::OutlinePathAndName}};
    for (const auto &[bPlan, method] : cases) {
        const auto r = compare(a, *bPlan, method);
        ASSERT_EQ(r.tasks.size(), 1u);
        const auto *links = r.tasks[0].change(ChangeField::Links);
        ASSERT_NE(links, nullptr);
        EXPECT_TRUE(links->linksAdded.empty());
        EXPECT_TRUE(links->linksRemoved.empty());
        ASSERT_EQ(links->lagChanged.size(), 1u);
        EXPECT_EQ(links->lagChanged[0].aMinutes, 480);
        EXPECT_EQ(links->lagChanged[0].bMinutes, 960);
        EXPECT_EQ(r.counts.linksChanged, 1u);
        // 480 and 960 minutes print as 1.00 and 2.00 days, and the link is described by its
        // predecessor's name and type.
        const std::string csv = analysis::changesCsv(r, kOther);
        EXPECT_NE(csv.find(",Task 1 (FS): 1.00 to 2.00 days,"), std::string::npos) << csv;
    }
}

TEST(Compare, LinksAddedRemovedAndFromNoTask)
{
    // Each case gives task 2's links in a and in b, and the expected added and removed links as
    // "<predecessor> <type>".
    const struct
    {
        std::vector<model::PredecessorLink> a, b;
        std::vector<std::string> added, removed;
    } cases[] = {
        {{link("1")}, {link("1")}, {}, {}},
        {{link("1")}, {link("1", LinkType::SS)}, {"1 SS"}, {"1 FS"}},
        {{}, {link("1")}, {"1 FS"}, {}},
        {{link("1"), link("1", LinkType::FS, 480)}, {link("1")}, {}, {}}, // the first counts
        // A link from no task schedules nothing, so it never reads as removed and added.
        {{link("9")}, {link("9")}, {}, {}},
        {{link("9")}, {}, {}, {}},
    };
    for (const auto &c : cases) {
        // Task 1 exists on both sides, so only task 2's links differ between a and b.
        const auto r = compare(plan({{"1"}, {"2", 8, 1, c.a}}), plan({{"1"}, {"2", 8, 1, c.b}}));
        std::vector<std::string> added, removed;
        if (!r.tasks.empty()) {
            if (const auto *links = r.tasks[0].change(ChangeField::Links)) {
                for (const auto &l : links->linksAdded)
                    added.push_back(l.predecessorUid + " " + std::string(linkTypeName(l.type)));
                for (const auto &l : links->linksRemoved)
                    removed.push_back(l.predecessorUid + " " + std::string(linkTypeName(l.type)));
            }
        }
        EXPECT_EQ(added, c.added);
        EXPECT_EQ(removed, c.removed);
    }
}

TEST(Compare, FieldsAreComparedInOrder)
{
    // The task lasts one day on 2027-03-01 and has a start-no-earlier-than constraint and an
    // assignment to R1.
    Task before{"1", 8, 1, {}, "2027-03-01", "2027-03-01"};
    before.constraint = ConstraintType::SNET;
    before.constraintDate = "2027-03-01";
    before.resource = "R1";
    Task after{"1", 16, 1, {}, "2027-03-02", "2027-03-03", 50};
    after.deadline = "2027-03-10";
    after.name = "Renamed";
    // after has the R1 assignment removed, lasts 16 hours, runs 03-02 to 03-03 at 50 percent, and
    // gains a deadline and a new name.
    const auto r = compare(plan({before}), plan({after}, {.resources = {"R1"}}));
    // Fields are always listed in this fixed order, whatever order the changes are made in.
    EXPECT_EQ(picture(r), (std::vector<std::string>{
                              "changed 1 start,finish,duration,percentComplete,name,constraint,"
                              "deadline,assignments"}));
    const auto &t = r.tasks[0];
    // The start moves from 03-01 to 03-02, one working day, and the finish from 03-01 to 03-03,
    // two.
    EXPECT_EQ(t.change(ChangeField::Start)->dates.workingDays, 1);
    EXPECT_EQ(t.change(ChangeField::Finish)->dates.workingDays, 2);
    EXPECT_EQ(t.change(ChangeField::Assignments)->resourcesRemoved,
              std::vector<std::string>{"Resource R1"});
    // datesMoved counts tasks, so a task whose start and finish both moved counts once.
    EXPECT_EQ(r.counts.datesMoved, 1u);
    EXPECT_EQ(r.counts.constraintChanged, 1u);
}

// A milestone without hours is 0 hours long, so turning a task into one is a duration change.
TEST(Compare, MilestoneWithoutHoursIsZeroHours)
{
    // A milestone of 0 hours is read as 0 hours, and 8 to 0 is reported as a duration change.
    Task milestone{"1", 0};
    milestone.milestone = true;
    const auto r = compare(plan({{"1", 8}}), plan({milestone}));
    ASSERT_EQ(picture(r), (std::vector<std::string>{"changed 1 duration"}));
    EXPECT_EQ(r.tasks[0].change(ChangeField::Duration)->bHours, 0);
    // A plain task without hours is not compared.
    EXPECT_TRUE(compare(plan({{"1", 8}}), plan({{"1", 0}})).tasks.empty());
}

TEST(Compare, OutlineMoveComparesParentIdentities)
{
    // Task 2 moves from S2 to S1, and S2 gains a new child, 3, in b.
    const auto a = plan({{"S1"}, {"1", 8, 2}, {"S2"}, {"2", 8, 2}});
    const auto b = plan({{"S1"}, {"1", 8, 2}, {"2", 8, 2}, {"S2"}, {"3", 8, 2}});
    const auto r = compare(a, b);
    ASSERT_EQ(picture(r), (std::vector<std::string>{"changed 2 outline", "added 3"}));
    const auto *o = r.tasks[0].change(ChangeField::Outline);
    EXPECT_EQ(o->aParent, "S2");
    EXPECT_EQ(o->bParent, "S1");
    // The summary-task cell shows the parents from a and b as "Task <uid>" joined by an arrow.
    EXPECT_EQ(analysis::changesCell(r, r.tasks[0], analysis::ChangesColumn::SummaryTask, kOther),
              "Task S2 → Task S1");
}

// A workspace-like side carries no constraints: those fields are skipped and it is said once.
TEST(Compare, SideWithoutConstraintsIsNotComparable)
{
    Task constrained{"1"};
    constrained.constraint = ConstraintType::MSO;
    constrained.constraintDate = "2027-03-03";
    const auto a = withCritical(plan({constrained}), {"1"});
    const auto b = plan({{"1"}});
    // Side a is given every read field and side b none. Constraint, deadline, float and critical
    // are skipped, so a's critical task does not show as leaving the path.
    const auto r = analysis::compareVersions(a, b, MatchMethod::Uid, analysis::allReadFields(), {});
    EXPECT_TRUE(r.tasks.empty());
    EXPECT_TRUE(r.left.empty());
    ASSERT_TRUE(r.notComparable);
    EXPECT_EQ(r.notComparable->fields,
              (std::vector<std::string>{"constraint", "deadline", "float", "critical"}));
    EXPECT_EQ(r.notComparable->sides, std::vector<std::string>{"b"});
    const std::string sentence
        = "Constraints, deadlines, float and the critical path were not compared, because this "
          "version does not carry constraints, deadlines, baselines, actual starts, the status "
          "date and activity IDs. Export both versions the same way to compare them.";
    EXPECT_EQ(analysis::notComparableSentence(r, kOther), sentence);
    const auto head = analysis::changesHead(r, kOther);
    // The sentence appears once in the head and not in the tooltips, so the reader sees it only
    // once.
    EXPECT_EQ(std::count(head.begin(), head.end(), sentence), 1);
    const auto tips = analysis::countsTooltipLines(r);
    EXPECT_EQ(std::count(tips.begin(), tips.end(), sentence), 0);
    EXPECT_EQ(analysis::noChangesSentence(r, kOther),
              "No task changed between this version and Old.xml, in the fields that could be "
              "compared.");
    const std::string csv = analysis::changesCsv(r, kOther);
    // The CSV gets a "Not compared" row that quotes the same sentence.
    EXPECT_NE(csv.find("\r\nNot compared,\"" + sentence + "\""), std::string::npos);

    // When a carries only "constraints", the sentence says that neither version carries the other
    // kinds of data.
    const auto both = analysis::compareVersions(a, b, MatchMethod::Uid, {"constraints"}, {});
    EXPECT_EQ(analysis::notComparableSentence(both, kOther),
              "Constraints, deadlines, float and the critical path were not compared, because "
              "neither version carries deadlines, baselines, actual starts, the status date and "
              "activity IDs. Export both versions the same way to compare them.");
}

TEST(Compare, FinishSentences)
{
    const struct
    {
        const char *a, *b;
        const char *sentence;
    } cases[] = {
        {"2027-03-05", "2027-03-05", "Finishes on the same day as Old.xml."},
        // Saturday and Monday are one working day.
        {"2027-03-06", "2027-03-08",
         "Finishes on the same working day as Old.xml, 2 calendar days apart."},
        {"2027-03-01", "2027-03-02", "Finishes 1 working day later than Old.xml."},
        {"2027-03-05", "2027-03-10",
         "Finishes 3 working days later than Old.xml (5 calendar days)."},
        {"2027-03-02", "2027-03-01", "Finishes 1 working day earlier than Old.xml."},
        {nullptr, "2027-03-01", "The finish could not be compared with Old.xml."},
    };
    for (const auto &c : cases) {
        const auto r
            = compare(plan({{"1", 8, 1, {}, c.a, c.a}}), plan({{"1", 8, 1, {}, c.b, c.b}}));
        EXPECT_EQ(analysis::finishSentence(r, kOther), c.sentence) << c.a << " " << c.b;
    }
}

TEST(Compare, DrivingPathAndCriticalMovement)
{
    // In a, 2 follows 1, and 1, 2 and 4 are critical.
    const auto a = withCritical(plan({{"1", 8, 1, {}, "2027-03-01", "2027-03-01"},
                                      {"2", 8, 1, {link("1")}, "2027-03-02", "2027-03-02"},
                                      {"3", 8, 1, {}, "2027-03-01", "2027-03-01"},
                                      {"4", 8, 1, {}, "2027-03-01", "2027-03-01"}}),
                                {"1", "2", "4"});
    // In b, 1 doubles to 16 hours and pushes 2 back, 3 moves, 4 is gone and 5 is new; 1, 2, 3 and
    // 5 are critical.
    const auto b = withCritical(plan({{"1", 16, 1, {}, "2027-03-01", "2027-03-02"},
                                      {"2", 8, 1, {link("1")}, "2027-03-03", "2027-03-03"},
                                      {"3", 8, 1, {}, "2027-03-02", "2027-03-02"},
                                      {"5", 8, 1, {}, "2027-03-01", "2027-03-01"}}),
                                {"1", "2", "3", "5"});
    const auto r = compare(a, b);
    // 3 moved but does not drive the finish.
    EXPECT_EQ(r.finish.onDrivingPath, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(analysis::pathSentence(r), "2 tasks on the path to the finish moved or are new.");
    // A new critical task counts as joined and a removed one as left.
    EXPECT_EQ(r.joined, (std::vector<std::string>{"3", "5"}));
    EXPECT_EQ(r.left, (std::vector<std::string>{"4"}));
    // Tasks 1, 2 and 3 changed. Only 1 changed its duration, but all three moved, as the tooltip
    // lines repeat.
    EXPECT_EQ(analysis::countsSentence(r), "3 changed, 1 added, 1 removed.");
    const auto tips = analysis::countsTooltipLines(r);
    EXPECT_EQ(tips, (std::vector<std::string>{"3 tasks with moved dates", "1 duration changed",
                                              "2 tasks joined the critical path",
                                              "1 task left the critical path"}))
        << ::testing::PrintToString(tips);
}

TEST(Compare, SavedDatesThatDisagreeWithLinks)
{
    // 2 starts a working day after its link allows in both versions; b renames it.
    const auto a = plan({{"1", 8, 1, {}, "2027-03-01", "2027-03-01"},
                         {"2", 8, 1, {link("1")}, "2027-03-03", "2027-03-03"}});
    const auto b = plan({{"1", 8, 1, {}, "2027-03-01", "2027-03-01"},
                         {"2",
                          8,
                          1,
                          {link("1")},
                          "2027-03-03",
                          "2027-03-03",
                          0,
                          false,
                          {},
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          false,
                          nullptr,
                          "Second"}});
    const auto r = compare(a, b);
    ASSERT_EQ(r.tasks.size(), 1u);
    // There is one entry per version in which the saved start disagrees with the links. Task 2
    // shows up at all only because b renames it.
    const auto &d = r.tasks[0].savedDatesDisagree;
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].version, "a");
    EXPECT_EQ(d[1].version, "b");
    EXPECT_EQ(d[1].reason, "later");
    EXPECT_EQ(d[1].workingDays, 1);
    // Notes for side a are labelled with the other file's name and notes for side b with "This
    // version".
    EXPECT_EQ(analysis::changesRowNotes(r, r.tasks[0], kOther),
              (std::vector<std::string>{
                  "Old.xml: saved start 1 working day later than its links need",
                  "This version: saved start 1 working day later than its links need"}));
}

TEST(Compare, CalendarNoteComparesWorkingTimeNotNames)
{
    auto a = plan({{"1"}});
    auto b = plan({{"1"}});
    auto named = std::make_shared<model::ProjectCalendar>();
    named->name = "Company";
    named->workDays = {1, 2, 3, 4, 5};
    b.calendar = named;
    // Calendars are compared by working time, so a different name with the same weekdays is not a
    // change, while adding a sixth weekday is.
    EXPECT_FALSE(compare(a, b).calendarChanged); // the same weekdays under another name
    auto sixDays = std::make_shared<model::ProjectCalendar>(*named);
    sixDays->workDays = {1, 2, 3, 4, 5, 6};
    b.calendar = sixDays;
    EXPECT_TRUE(compare(a, b).calendarChanged);
    b.calendar = nullptr;
    // A different minutes-per-day value alone counts as a calendar change and adds the note.
    b.minutesPerDay = 420;
    const auto r = compare(a, b);
    EXPECT_EQ(r.notes, (std::vector<std::string>{"The two versions use different working "
                                                 "calendars, so some dates can move without any "
                                                 "task changing."}));
}

TEST(Compare, BaselineSpansIncludeSummaries)
{
    const auto a = plan({{"S", 8, 1, {}, "2027-03-01", "2027-03-05"},
                         {"1", 8, 2, {}, "2027-03-01", "2027-03-05"},
                         {"2", 8, 1, {}, nullptr, nullptr}});
    const auto b = plan({{"S"}, {"1", 8, 2}, {"2"}, {"3"}});
    // The spans are taken from version a's dates for the tasks of b that match by uid. The summary
    // S is included.
    const auto spans = analysis::baselineSpansFromVersion(a, b, MatchMethod::Uid);
    EXPECT_EQ(spans.size(), 2u); // 2 has no dates in a, 3 no match
    EXPECT_EQ(spans.at("S").start, day("2027-03-01"));
    EXPECT_EQ(spans.at("1").finish, day("2027-03-05"));
}

TEST(Compare, CsvRowsAndEncoding)
{
    Task before{"1", 8, 1, {}, "2027-03-01", "2027-03-01"};
    before.name = "=Sum";
    Task after = before;
    after.hours = 12;
    after.start = "2027-02-26";
    after.finish = "2027-02-26";
    const auto r = compare(plan({before, {"2"}}), plan({after, {"3"}}));
    const std::string csv = analysis::changesCsv(r, kOther);
    // The CSV starts with the UTF-8 byte order mark, so the split below begins after the first
    // three bytes.
    ASSERT_EQ(csv.substr(0, 3), "\xEF\xBB\xBF");
    std::vector<std::string> lines;
    for (std::size_t at = 3; at < csv.size();) {
        const auto end = csv.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << "every row ends with CRLF";
        lines.push_back(csv.substr(at, end - at));
        at = end + 2;
    }
    ASSERT_EQ(lines.size(), 4u);
    // The apostrophe keeps "=Sum" from being read as a formula by a spreadsheet. The -1 values are
    // the working-day shift from Monday 03-01 to Friday 02-26, and 8 to 12 hours gives 1.00 to
    // 1.50 days.
    EXPECT_EQ(lines[1], "Changed,'=Sum,1,1,Unique ID,2027-03-01,2027-02-26,-1,2027-03-01,"
                        "2027-02-26,-1,1.00,1.50,,,,,,,,,,,,,,,,,,,Yes,");
    // The first line is the header. Added and removed rows fill only the uid column of their own
    // side.
    EXPECT_EQ(lines[2], "Added,Task 3,3,,,,,,,,,,,,,,,,,,,,,,,,,,,,,No,");
    EXPECT_EQ(lines[3], "Removed,Task 2,,2,,,,,,,,,,,,,,,,,,,,,,,,,,,,,");
}

TEST(Compare, NumbersAndFileNames)
{
    const std::pair<double, const char *> decimals[]
        = {{5, "5.00"}, {-1.5, "-1.50"}, {0.125, "0.13"}, {-0.125, "-0.12"}, {0, "0.00"}};
    for (const auto &[value, text] : decimals)
        EXPECT_EQ(analysis::twoDecimals(value), text) << value;
    EXPECT_EQ(analysis::changesCsvFileName("/plans/Plan.xml", "Plan v1.xml"),
              "Plan compared with Plan v1.csv");
    // A path with nothing before its extension gives "schedule" as the base name.
    EXPECT_EQ(analysis::changesCsvFileName(".xml", "old"), "schedule compared with old.csv");
    EXPECT_EQ(analysis::healthLine(80, 83, kOther),
              "Health 83, 3 points higher than Old.xml (80).");
    EXPECT_EQ(analysis::healthLine(80, 80, kOther), "Health 80, the same as Old.xml.");
    // Without an earlier health score no line is produced.
    EXPECT_FALSE(analysis::healthLine(std::nullopt, 80, kOther));
}

TEST(Compare, DuplicateKeysOnEitherSideAreAmbiguous)
{
    const auto named = [](const char *uid, const char *name, int level = 1) {
        Task t{uid, 8, level};
        t.name = name;
        return t;
    };
    const struct
    {
        std::vector<Task> a, b;
        std::size_t ambiguous, matched;
        std::vector<std::string> changes;
    } cases[] = {
        // Two on side a only: all three are ambiguous, nothing is removed or added.
        {{named("1", "X"), named("2", "X")}, {named("11", "X")}, 3, 0, {}},
        // The same name under different parents is a different path.
        {{named("S", "P"), named("1", "X", 2), named("2", "X")},
         {named("T", "P"), named("11", "X", 2), named("12", "X")},
         0,
         2,
         {}},
        // A key on one side only is added or removed, not ambiguous.
        {{named("1", "X")}, {named("11", "Y")}, 0, 0, {"added 11", "removed 1"}},
    };
    for (const auto &c : cases) {
        const auto r = compare(plan(c.a), plan(c.b), MatchMethod::OutlinePathAndName);
        EXPECT_EQ(r.matching.ambiguous.size(), c.ambiguous);
        EXPECT_EQ(r.matching.matched, c.matched);
        EXPECT_EQ(picture(r), c.changes);
    }
}

TEST(Compare, CsvQuotesTextsThatNeedIt)
{
    // Cells with a comma or a leading space are quoted, inner quotes are doubled, and a leading +
    // or - gets an apostrophe so it is not read as a formula.
    const std::pair<const char *, const char *> cases[] = {
        {"Pour, cure", "\"Pour, cure\""},
        {"The \"big\" lift", "\"The \"\"big\"\" lift\""},
        {" Leading", "\" Leading\""},
        {"+Extra", "'+Extra"},
        {"-1", "'-1"},
    };
    for (const auto &[name, cell] : cases) {
        Task added{"2"};
        added.name = name;
        const std::string csv
            = analysis::changesCsv(compare(plan({{"1"}}), plan({{"1"}, added})), kOther);
        EXPECT_NE(csv.find("\r\nAdded," + std::string(cell) + ",2,"), std::string::npos) << csv;
    }
}
