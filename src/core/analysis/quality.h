#pragma once

#include "model/dates.h"
#include "model/project.h"
#include "schedule/engine.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The DCMA 14-point schedule assessment, run on the plan as it stands. It
// schedules its own copy of the plan twice (as it is, and with one critical task
// delayed) and never changes the model.
namespace vs::analysis {

using schedule::Day;

// What did not come with the plan. A local Project XML file carries every field;
// a workspace project or a converted file may lack some.
struct Gaps
{
    bool constraints = false; // constraints or deadlines
    bool baseline = false;

    bool any() const { return constraints || baseline; }
};

// How many days the critical path test delays its task by.
inline constexpr std::int64_t kTestDelayDays = 600;
// At most this many items are listed per check.
inline constexpr std::size_t kMaxItems = 50;

enum class TaskState { TODO, IN_PROGRESS, DONE };

struct AssessmentTask
{
    std::string id;
    std::string title;
    std::optional<std::string> parentId;
    TaskState status = TaskState::TODO;
    bool isMilestone = false;
    bool isActivity = false; // a leaf: nobody's parent
    std::optional<Day> startDate;
    std::optional<Day> dueDate;
    std::optional<Day> actualStart;
    std::optional<Day> completedAt;
    std::optional<std::int64_t> originalDurationMinutes;
    std::optional<double> estimatedHours;
    std::optional<std::string> assigneeId;
    std::optional<model::ConstraintType> constraintType;
    std::optional<Day> constraintDate;
    std::optional<std::size_t> baseline; // position in AssessmentInput::baselineTasks
};

struct Relationship
{
    std::string predecessorId;
    std::string successorId;
    schedule::DependencyType type = schedule::DependencyType::FINISH_TO_START;
    double lag = 0; // working days, unrounded
    std::int64_t lagMinutes = 0;
    // Positions of the two tasks in AssessmentInput::tasks.
    std::size_t predecessorIndex = 0;
    std::size_t successorIndex = 0;
};

struct BaselineTask
{
    std::string id;
    std::optional<Day> startDate;
    std::optional<Day> dueDate;
};

struct AssessmentInput
{
    std::vector<AssessmentTask> tasks; // every task, in plan order
    std::vector<Relationship> relationships;
    schedule::ScheduleInput scheduleInput;
    schedule::ScheduleResult schedule;
    std::vector<BaselineTask> baselineTasks;
    std::optional<Day> projectEndDate; // the latest baseline finish: the target finish
    Gaps gaps;
    Day today = 0;
    int minutesPerDay = model::kDefaultMinutesPerDay;
};

// The scheduling input is the engine's, with the project's own status date and,
// for started tasks, their actual start and the minutes their progress leaves.
AssessmentInput buildAssessmentInput(const model::Project &project, Gaps gaps, Day today);

enum class CheckStatus { Pass, Fail, NotAssessed };
std::string_view checkStatusName(CheckStatus status); // "pass", "fail", "not_assessed"

enum class Unit { Percent, Days, Ratio };
std::string_view unitName(Unit unit); // "percent", "days", "ratio"

enum class ThresholdOp { Max, Min, Equals };
std::string_view thresholdOpName(ThresholdOp op); // "max", "min", "equals"

struct Threshold
{
    ThresholdOp op = ThresholdOp::Max;
    double value = 0;
};

struct QualityItem
{
    std::string taskId;
    std::string title;
    std::string detail; // a code: "no_links", "lag", "MSO", "START_TO_START", ...
    std::optional<double> value;
    std::optional<std::string> relatedTitle; // the predecessor's title, for link items

    bool operator==(const QualityItem &) const = default;
};

using FactValue = std::variant<std::int64_t, std::string>;
struct Fact
{
    std::string key;
    FactValue value;

    bool operator==(const Fact &) const = default;
};

struct QualityCheck
{
    int number = 0;
    std::string key;
    CheckStatus status = CheckStatus::NotAssessed;
    std::optional<std::string> reason; // a not-assessed code
    std::optional<double> metric;
    Unit unit = Unit::Percent;
    Threshold threshold;
    std::size_t flagged = 0;
    std::optional<std::size_t> denominator;
    std::vector<QualityItem> items; // the first kMaxItems flagged
    std::vector<Fact> facts;

    const FactValue *fact(std::string_view key) const;
};

struct QualitySummary
{
    std::size_t passed = 0;
    std::size_t failed = 0;
    std::size_t notAssessed = 0;
};

struct QualityReport
{
    Day statusDate = 0;
    bool statusDateSet = false;
    std::size_t activityCount = 0;
    QualitySummary summary;
    std::vector<QualityCheck> checks; // by number
    // For the drawer's texts; not part of the report's exported form.
    Gaps gaps;
    bool hasBaseline = false;
};

// "today" stands in for a missing status date and project start.
QualityReport assessQuality(const model::Project &project, Gaps gaps, Day today);
QualityReport assessQuality(const AssessmentInput &input);

} // namespace vs::analysis
