#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The generated plan, scheduled before a line of XML is written. Times are working-day
// boundaries: boundary k is 08:00 on working day k and also 17:00 on working day k - 1, so a
// task that starts at boundary s and lasts d days finishes at boundary s + d.
namespace vs::bench {

// Values as Microsoft Project writes them in PredecessorLink/Type.
enum class LinkType : std::uint8_t { FF = 0, FS = 1, SF = 2, SS = 3 };

// Values of Task/ConstraintType.
enum class Constraint : std::uint8_t {
    AsSoonAsPossible = 0,
    MustStartOn = 2,
    MustFinishOn = 3,
    StartNoEarlierThan = 4,
    StartNoLaterThan = 5,
    FinishNoEarlierThan = 6,
    FinishNoLaterThan = 7,
};

struct Link
{
    int pred = 0; // task index; always an earlier task, so the links cannot form a cycle
    LinkType type = LinkType::FS;
    int lagDays = 0; // negative for a lead
};

// Custom field values of one task; -1 (or an empty text) where the task has none.
struct CustomValues
{
    std::int16_t area = -1;
    std::int16_t risk = -1; // index into the risk value list
    std::int16_t contractor = -1;
    std::int8_t clientHold = -1;
    std::int8_t longLead = -1;
    std::int64_t quantity = -1; // hundredths
    int crewSize = -1;
    int permitDue = -1; // boundary
};

struct Task
{
    // Outline
    int parent = -1; // task index; -1 under the project summary
    int prevSibling = -1;
    int end = 0; // one past the last descendant
    int level = 1;
    bool summary = false;
    bool milestone = false;
    std::uint32_t uid = 0;
    std::string name;
    std::string outlineNumber;
    std::string notes;
    int priority = 500;
    bool lateAddition = false; // added after the baseline was saved

    // Schedule, in boundaries (days for durations and slack)
    int duration = 0;
    int es = 0, ef = 0, ls = 0, lf = 0;
    int totalSlack = 0, freeSlack = 0;
    std::uint32_t firstLink = 0;
    std::uint32_t linkCount = 0;
    Constraint constraint = Constraint::AsSoonAsPossible;
    int constraintAt = 0; // boundary
    int deadline = -1;    // boundary

    // Progress
    int percent = 0;
    int actualStart = -1;         // boundary; -1 until work has started
    std::int64_t leafMinutes = 0; // duration minutes of the leaves below, for % complete
    std::int64_t leafDoneMinutes = 0;

    // Baseline 0
    bool hasBaseline = false;
    int baseStart = 0, baseFinish = 0;
    std::int64_t baseWork = 0, baseCost = 0;

    // Effort and money: minutes and hundredths of the currency unit
    std::int64_t work = 0, actualWork = 0;
    std::int64_t cost = 0, actualCost = 0, fixedCost = 0;

    CustomValues custom;
};

struct Resource
{
    std::string name;
    std::string initials;
    std::string email; // empty for crews
    int group = 0;
    int maxUnits = 100;                                      // percent
    int peakUnits = 0;                                       // percent
    std::int64_t rate = 0, overtimeRate = 0, costPerUse = 0; // hundredths per hour
    std::int64_t work = 0, actualWork = 0, cost = 0, actualCost = 0;
    std::int64_t baseWork = 0, baseCost = 0;
};

struct Assignment
{
    int task = 0;
    int resource = 0;
    int units = 100; // percent
    std::int64_t work = 0, actualWork = 0, cost = 0, actualCost = 0;
    std::int64_t baseWork = 0, baseCost = 0;
};

struct Plan
{
    std::vector<Task> tasks; // in outline order
    std::vector<Link> links;
    std::vector<Resource> resources;
    std::vector<Assignment> assignments;
    Task summary;         // the project summary task (UID 0)
    int statusAt = 0;     // boundary of the status date
    int lastBoundary = 0; // the latest boundary any date in the plan refers to
};

Plan generatePlan(int taskCount, std::uint64_t seed);

// Working minutes in a day: 08:00-12:00 and 13:00-17:00.
inline constexpr int kMinutesPerDay = 480;

} // namespace vs::bench
