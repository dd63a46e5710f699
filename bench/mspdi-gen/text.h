#pragma once

#include "random.h"

#include <array>
#include <string>
#include <string_view>

// Names and notes that read like a construction plan. A few carry "&", "<", ">" and
// non-ASCII letters on purpose, so that readers meet escaped and multi-byte text.
namespace vs::bench {

std::string summaryName(int level, int ordinal);
std::string activityName(Rng &rng);
std::string innerMilestoneName(Rng &rng);
std::string taskNotes(Rng &rng); // plain text or RTF, about half each

struct Person
{
    std::string name;
    std::string initials;
    std::string email;
};
Person personName(Rng &rng);

inline constexpr std::array<std::string_view, 9> kResourceGroups = {
    "Project management", "Design",           "Civil",
    "Structural",         "Mechanical",       "Electrical",
    "Finishes",           "Quality & safety", "Procurement",
};

inline constexpr std::array<std::string_view, 10> kAreas = {
    "North wing", "South wing", "Podium",         "Tower A", "Tower B",
    "Car park",   "Plant room", "External works", "Core",    "Roof",
};

inline constexpr std::array<std::string_view, 10> kContractors = {
    "Baker & Sons Ltd",    "Nordbau GmbH",        "Atlas Steel Co.", "Brightline Electrical",
    "Clearwater Plumbing", "Façades Modernes SA", "Summit Lifts",    "Greenfield Landscapes",
    "Apex HVAC Services",  "Keystone Concrete",
};

struct ListValue
{
    int id;
    std::string_view text;
    std::string_view description;
};

inline constexpr std::array<ListValue, 4> kRiskLevels = {{
    {1, "Low", "No effect on the critical path expected"},
    {2, "Medium", "Could delay the work package"},
    {3, "High", "Likely to delay a milestone"},
    {4, "Very high", "Escalate to the steering group"},
}};

} // namespace vs::bench
