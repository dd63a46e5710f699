/*
 * Checks the chart's row list and grid columns against one five-task plan. buildRows takes the
 * chart model, a ViewState and a RowContext; the ViewState holds filters, search, sort, outline
 * toggles and flags. It returns the visible rows with count labels for the stages that narrowed
 * them, and when the context defers labels, labelRow fills each row later. gridColumns reads the
 * saved ColumnPrefs strings item by item, and the dialog helpers return changes that
 * applyPrefChanges writes back into the same prefs. legend, statusLine and initialScale summarise
 * the same model.
 */
#include "chart/columns.h"
#include "chart/rows.h"
#include "model/dates.h"
#include "model/outline.h"

#include <gtest/gtest.h>

using namespace vs;

namespace {

// Phase (summary) > Dig (critical, Ana), Pour (float 2 d); Fit (no start); Frame (float 9 d, done).
chart::ChartModelPtr plan()
{
    model::Project project;
    project.name = "Plan";
    project.endDate = "2027-03-19T17:00:00";
    const auto task
        = [](std::string uid, std::string name, int level, const char *start, const char *finish) {
              auto t = std::make_shared<model::Task>();
              t->uid = std::move(uid);
              t->name = std::move(name);
              t->outlineLevel = level;
              // Dates get fixed start and end times, and a null date leaves the field unset.
              if (start)
                  t->start = std::string(start) + "T08:00:00";
              if (finish)
                  t->finish = std::string(finish) + "T17:00:00";
              t->estimatedHours = 8;
              return t;
          };
    auto phase = task("1", "Phase", 1, "2027-03-01", "2027-03-05");
    auto dig = task("2", "Dig", 2, "2027-03-01", "2027-03-02");
    dig->isCritical = true;
    dig->totalSlackMinutes = 0;
    auto pour = task("3", "Pour 10", 2, "2027-03-03", "2027-03-05");
    // 960 minutes at 480 a day is 2 days of float.
    pour->totalSlackMinutes = 960;
    pour->constraintType = model::ConstraintType::SNET;
    pour->constraintDate = "2027-03-03T08:00:00";
    pour->predecessorLinks = {{.predecessorUid = "2", .type = model::LinkType::SS}};
    auto fit = task("4", "Fit", 2, nullptr, nullptr);
    // This task is named beside Pour 10 so that a find for pour matches two tasks.
    auto frame = task("5", "Pour 9", 1, "2027-03-08", "2027-03-19");
    frame->percentComplete = 100;
    // This gives 9 days of float at 480 minutes a day.
    frame->totalSlackMinutes = 9 * 480;
    project.tasks = model::renumber({phase, dig, pour, fit, frame});
    project.resources
        = {std::make_shared<model::Resource>(model::Resource{.uid = "r", .name = "Ana"})};
    project.assignments = {std::make_shared<model::Assignment>(model::Assignment{"2", "r", 100})};
    return chart::buildChartModel(std::make_shared<const model::Project>(std::move(project)));
}

std::string ids(const chart::Rows &rows)
{
    std::string out;
    for (const auto &row : rows.rows)
        out += (out.empty() ? "" : ",") + row.id;
    return out;
}

} // namespace

TEST(ChartRows, FiltersKeepAncestorsAndCountMatches)
{
    const auto model = plan();
    struct Case
    {
        const char *name;
        std::function<void(chart::ViewState &)> setup;
        std::string rows;
        std::vector<std::string> counts;
    };
    // By default the undated task is left out. Filters keep a match's ancestors, so task 1 stays
    // above the tasks below it, but the counts name only matches. Of the uids a finding lists,
    // only those in the plan count. A level filter at or past the plan's depth adds no count. A
    // from date after to is read with the ends swapped, and a find is trimmed and ignores case.
    // When stages combine, each adds its own count in order.
    const Case cases[] = {
        {"dated tasks only", [](auto &) {}, "1,2,3,5", {}},
        {"hide completed", [](auto &v) { v.flags.hideCompleted = true; }, "1,2,3", {}},
        {"resource", [](auto &v) { v.resourceUid = "r"; }, "1,2", {"1 task"}},
        {"finding, listed more than handed",
         [](auto &v) {
             // Uid 9 is not in the plan, and 5 exceeds the two uids given, so the label reads the
             // first 1.
             v.finding = chart::Finding{"Leads", {"3", "9"}, 5};
         },
         "1,3",
         {"The first 1 task from Leads"}},
        {"finding gone",
         [](auto &v) {
             v.finding = chart::Finding{"Leads", {"9"}, 1};
         },
         "",
         {"No task from Leads is in the plan now"}},
        {"critical only",
         [](auto &v) { v.filter.criticalOnly = true; },
         "1,2",
         {"1 task matches the filter"}},
        {"level 1 only",
         [](auto &v) { v.filter.maxLevel = 1; },
         "1,5",
         {"2 tasks match the filter"}},
        {"a level past the depth means all", [](auto &v) { v.filter.maxLevel = 2; }, "1,2,3,5", {}},
        {"dates swapped",
         [](auto &v) {
             v.filter.from = "2027-03-09";
             v.filter.to = "2027-03-04";
         },
         "1,3,5",
         {"3 tasks match the filter"}},
        {"find", [](auto &v) { v.search = " pour "; }, "1,3,5", {"2 matches"}},
        {"find nothing", [](auto &v) { v.search = "zz"; }, "", {"No task matches"}},
        {"column filter",
         [](auto &v) {
             // The number filter with 50 keeps only the task at 100 % here.
             v.columnFilters["pct"] = chart::ColumnFilter{
                 chart::ColumnFilter::Kind::Number, "", 50, std::nullopt, "", ""};
         },
         "5",
         {"1 match"}},
        {"stages combine",
         [](auto &v) {
             v.search = "pour";
             v.filter.maxLevel = 1;
         },
         "5",
         {"2 tasks match the filter", "1 match"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        chart::ViewState view;
        c.setup(view);
        const chart::Rows rows = chart::buildRows(*model, view, {});
        EXPECT_EQ(ids(rows), c.rows);
        EXPECT_EQ(rows.counts, c.counts);
    }
    chart::ViewState hide;
    hide.flags.hideCompleted = true;
    // The finished task is the one hidden.
    EXPECT_EQ(chart::buildRows(*model, hide, {}).completedHidden, 1u);
}

TEST(ChartRows, SortsSiblingsUnderTheirParentWithEmptyValuesLast)
{
    const auto model = plan();
    for (bool ascending : {true, false}) {
        SCOPED_TRACE(ascending);
        chart::ViewState view;
        // Phase sorts before Pour 9 on its letters, and a descending sort reverses siblings at
        // each level while children stay under their parent.
        view.sort = chart::ColumnSort{"text", ascending};
        // Pour 9 and Phase at the top; Dig and Pour 10 inside Phase. Digit runs compare as numbers.
        EXPECT_EQ(ids(chart::buildRows(*model, view, {})), ascending ? "1,2,3,5" : "5,1,3,2");
        // Empty values sort last in either direction, so this order is the same both ways.
        view.sort = chart::ColumnSort{"constraint", ascending};
        // Only Pour 10 has a constraint: the others keep plan order after it.
        EXPECT_EQ(ids(chart::buildRows(*model, view, {})), "1,3,2,5");
    }
    // Digit runs compare as numbers and case is ignored, so 9 is less than 10.
    EXPECT_LT(chart::naturalCompare("Task 9", "task 10"), 0);
    EXPECT_EQ(chart::naturalCompare("\xC3\x89t\xC3\xA9", "ete"), 0);
}

TEST(ChartRows, OutlineColoursAndLabels)
{
    const auto model = plan();
    chart::ViewState view;
    // Closing the summary still lists its subtasks, each marked with the summary as its parent.
    view.toggles["1"] = false;
    const auto closed = chart::buildRows(*model, view, {});
    EXPECT_FALSE(closed.rows[0].open);
    EXPECT_EQ(closed.rows[0].type, "summary");
    EXPECT_EQ(closed.rows[1].parent, "1");
    EXPECT_EQ(closed.rows[1].depth, 1);
    // Bar colour follows float: the critical task, the task with 2 days of float and the task with
    // 9 days each get a different colour.
    EXPECT_EQ(closed.rows[1].barColour, "#ef4444");
    EXPECT_EQ(closed.rows[2].barColour, "#f59e0b");
    EXPECT_TRUE(closed.rows[2].floatLabel);
    EXPECT_EQ(closed.rows[2].constraintLabel, "Start no earlier than 2027-03-03");
    EXPECT_EQ(closed.rows[2].constraintSortKey, "4:2027-03-03");
    EXPECT_EQ(closed.rows[3].barColour, "#22c55e");
    EXPECT_EQ(closed.rows[1].resourceNames, "Ana");
    // end is the day after the finish day, an exclusive bound.
    EXPECT_EQ(closed.rows[1].end, *model::dayNumber("2027-03-03"));

    view.search = "dig"; // a find forces every summary open
    const auto found = chart::buildRows(*model, view, {});
    EXPECT_TRUE(found.forcedOpen);
    EXPECT_TRUE(found.rows[0].open);

    view = {};
    // With the critical path off, the critical task takes a different bar colour.
    view.flags.criticalPath = false;
    EXPECT_EQ(chart::buildRows(*model, view, {}).rows[1].barColour, "#64748b");

    EXPECT_EQ(chart::initialScale(*model), chart::ScaleKind::Day);
    // statusLine formats the finish through the given callback.
    EXPECT_EQ(chart::statusLine(*model, [](schedule::Day d) { return model::formatDay(d); }),
              "5 tasks, 1 on the critical path. Finishes 2027-03-19.");
}

TEST(ChartRows, DeferredLabelsMatchTheEagerOnesAndASortLabelsEveryRow)
{
    const auto model = plan();
    chart::RowContext eagerContext;
    // The d prefix shows that the labels come from this callback.
    eagerContext.dateLabel = [](schedule::Day day) { return "d" + model::formatDay(day); };
    chart::RowContext lazyContext = eagerContext;
    lazyContext.deferLabels = true;
    const auto eager = chart::buildRows(*model, {}, eagerContext);
    auto lazy = chart::buildRows(*model, {}, lazyContext);
    ASSERT_EQ(ids(lazy), ids(eager));
    const auto texts = [](const chart::ChartRow &row) {
        return std::vector<std::string>{
            row.durationLabel, row.startLabel,      row.endLabel,
            row.startYmd,      row.endYmd,          row.predecessorText,
            row.resourceNames, row.constraintLabel, row.constraintSortKey};
    };
    for (std::size_t i = 0; i < lazy.rows.size(); ++i) {
        EXPECT_FALSE(lazy.rows[i].labelled);
        EXPECT_TRUE(lazy.rows[i].startLabel.empty());
        // labelRow fills a deferred row from the same model and context, so it must match the
        // eager row field by field.
        chart::labelRow(lazy.rows[i], *model, lazyContext);
        EXPECT_EQ(texts(lazy.rows[i]), texts(eager.rows[i])) << lazy.rows[i].id;
    }
    // The predecessor text is the predecessor, 2, followed by the link type.
    EXPECT_EQ(eager.rows[2].predecessorText, "2SS");
    EXPECT_EQ(eager.rows[2].startLabel, "d2027-03-03");

    chart::ViewState sorted;
    sorted.sort = chart::ColumnSort{"startLabel", true};
    // Sorting on a label column needs every row's text, so the rows come back labelled even though
    // the context defers labels.
    for (const auto &row : chart::buildRows(*model, sorted, lazyContext).rows)
        EXPECT_TRUE(row.labelled) << row.id;
}

TEST(GridColumns, SavedPreferencesAreReadItemByItem)
{
    const auto model = plan();
    struct Case
    {
        const char *name;
        chart::ColumnPrefs prefs;
        std::string shown; // ids with widths
    };
    // Constraint starts hidden until the user has seen it, and after that only the hidden list
    // decides. The name column shows even when it is listed as hidden. An order list comes first,
    // skipping unknown, repeated and non-text ids, and the remaining columns follow in default
    // order. A width is rounded, and one outside 24 to 900 or not a number leaves the default.
    // Unreadable JSON in any field changes nothing.
    const Case cases[] = {
        {"first use: Constraint hidden",
         {},
         "rowNumber:44 text:260 dur:64 startLabel:132 endLabel:132 preds:116 pct:84 "
         "resourceNames:150"},
        {"seen once, the user's choice stands",
         {std::nullopt, R"(["pct"])", R"(["constraint","pct"])", std::nullopt, std::nullopt},
         "rowNumber:44 text:260 dur:64 startLabel:132 endLabel:132 preds:116 resourceNames:150 "
         "constraint:210"},
        {"order first, unknown and repeated ids ignored, the rest after",
         {std::nullopt, R"(["text"])", std::nullopt, R"(["pct","gone","text","pct",7])",
          std::nullopt},
         "pct:84 text:260 rowNumber:44 dur:64 startLabel:132 endLabel:132 preds:116 "
         "resourceNames:150"},
        {"widths within 24 to 900, rounded",
         {R"({"text":300.4,"dur":10,"preds":"wide","pct":900})", std::nullopt, std::nullopt,
          std::nullopt, std::nullopt},
         "rowNumber:44 text:300 dur:64 startLabel:132 endLabel:132 preds:116 pct:900 "
         "resourceNames:150"},
        {"broken settings change nothing",
         {"{", "[", "x", "]", "?"},
         "rowNumber:44 text:260 dur:64 startLabel:132 endLabel:132 preds:116 pct:84 "
         "resourceNames:150"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const chart::ColumnSet set = chart::gridColumns(*model, false, c.prefs);
        std::string shown;
        for (const auto &column : set.shown)
            shown += (shown.empty() ? "" : " ") + column.id + ":" + std::to_string(column.width);
        EXPECT_EQ(shown, c.shown);
    }
    const chart::ColumnSet defaults = chart::gridColumns(*model, false, {});
    // With no saved width, the pane width depends on the window width given.
    EXPECT_EQ(chart::gridPaneWidth(defaults, {}, 1200), 920);
    EXPECT_EQ(chart::gridPaneWidth(defaults, {}, 400), 240);
    chart::ColumnPrefs saved;
    saved.paneWidth = "500";
    EXPECT_EQ(chart::gridPaneWidth(defaults, saved, 1200), 500);
    saved.paneWidth = "100";
    // A saved width of 100 is refused and the default is used.
    EXPECT_EQ(chart::gridPaneWidth(defaults, saved, 1200), 920);
}

TEST(GridColumns, DialogChangesReadBackAsTheUserLeftThem)
{
    const auto model = plan();
    chart::ColumnPrefs prefs;
    // Each step rebuilds the column set from prefs, because the changes are written into prefs and
    // not into a set.
    const auto shown = [&] {
        std::string ids;
        for (const auto &column : chart::gridColumns(*model, false, prefs).shown)
            ids += (ids.empty() ? "" : " ") + column.id;
        return ids;
    };
    const auto apply = [&](const std::vector<chart::PrefChange> &changes) {
        chart::applyPrefChanges(prefs, changes);
    };
    const auto set = [&] { return chart::gridColumns(*model, false, prefs); };

    // Hiding another column keeps Constraint hidden, now as the user's choice.
    apply(chart::setColumnShown(set(), "pct", false));
    EXPECT_EQ(shown(), "rowNumber text dur startLabel endLabel preds resourceNames");
    apply(chart::setColumnShown(set(), "constraint", true));
    EXPECT_EQ(shown(), "rowNumber text dur startLabel endLabel preds resourceNames constraint");
    EXPECT_TRUE(chart::setColumnShown(set(), "text", false).empty()) << "the name always shows";

    apply(chart::moveColumn(set(), "rowNumber", +1));
    // Moving right and then left puts the row number back, and moving the name left makes it
    // first.
    apply(chart::moveColumn(set(), "rowNumber", -1));
    apply(chart::moveColumn(set(), "text", -1));
    EXPECT_TRUE(chart::moveColumn(set(), "text", -1).empty()) << "already first";
    EXPECT_EQ(shown(), "text rowNumber dur startLabel endLabel preds resourceNames constraint");

    apply(chart::showAllColumns(set()));
    // Show all, then restore the default order, which now places Constraint last.
    apply(chart::resetColumnOrder());
    EXPECT_EQ(shown(), "rowNumber text dur startLabel endLabel preds pct resourceNames constraint");

    prefs.widths = R"({"text":400})";
    prefs.paneWidth = "600";
    // Resetting widths also drops the saved pane width.
    apply(chart::resetColumnWidths());
    EXPECT_EQ(set().shown[1].width, 260);
    EXPECT_EQ(chart::gridPaneWidth(set(), prefs, 1200), 920);
}

TEST(ChartLegend, EntriesFollowTheFloatAndTheFlags)
{
    const auto model = plan();
    const auto labels = [](const std::vector<chart::LegendEntry> &entries) {
        std::string out;
        for (const auto &e : entries)
            out += (out.empty() ? "" : " | ") + e.label;
        return out;
    };
    chart::ViewFlags flags;
    // With the critical path on, the first entry names it and the float bands follow.
    EXPECT_EQ(labels(chart::legend(*model, flags, chart::ScaleKind::Week)),
              "Critical path | 1 to 3 days float | 4 to 7 days float | 8 days or more");
    flags.criticalPath = false;
    flags.taskPath = true;
    // With it off, that entry reads No float. The task path adds four link entries, and the day
    // scale adds a weekend entry that notes the file has no calendar.
    EXPECT_EQ(labels(chart::legend(*model, flags, chart::ScaleKind::Day)),
              "No float | 1 to 3 days float | 4 to 7 days float | 8 days or more | Driving "
              "predecessor | Predecessor | "
              "Driven successor | Successor | Weekend (no calendar in this file)");
}
