#pragma once

#include "schedule/calendar.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The small pieces every analysis sentence is made of.
namespace vs::analysis {

// "Mar 5, 2027": the UTC day in US English.
std::string longDate(schedule::Day day);
// The shortest decimal that reads back as the value: 10, 12.5, 0.97, -3.
std::string numberText(double value);
// "<n> <singular>" for exactly 1 (or -1), else "<n> <plural>".
std::string counted(double n, std::string_view singular, std::string_view plural);
// "1 working day", "2 working days", "0.5 working days".
std::string workingDaysText(double days);
// "A", "A and B", "A, B and C".
std::string joinNames(const std::vector<std::string> &names);

} // namespace vs::analysis
