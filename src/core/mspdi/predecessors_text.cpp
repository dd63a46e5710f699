/*
 * Formats a task's predecessor links as the text of one grid cell. The overload that takes a map
 * and the overload for a single task both end up in the RowIdOf overload, which walks the task's
 * links in order. That overload writes each lag through daysText, which rounds working minutes to
 * hundredths of a day using integer arithmetic whenever the minutes are whole.
 */
#include "mspdi/predecessors_text.h"

#include "model/dates.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace vs::mspdi {
namespace {

// Floor division, so that rounding halves up also holds below zero.
std::int64_t floorDiv(std::int64_t numerator, std::int64_t denominator)
{
    // C++ division truncates towards zero. Stepping down once, when there is a remainder and the
    // signs differ, turns that into floor, so -7 / 2 gives -4 rather than -3.
    std::int64_t quotient = numerator / denominator;
    if ((numerator % denominator != 0) && ((numerator < 0) != (denominator < 0)))
        --quotient;
    return quotient;
}

std::string hundredthsText(std::int64_t hundredths)
{
    std::string text;
    if (hundredths < 0)
        text += '-';
    // The negation is done in unsigned arithmetic so that the most negative int64 still works,
    // since its magnitude does not fit in a signed value.
    const std::uint64_t magnitude = hundredths < 0 ? 0 - static_cast<std::uint64_t>(hundredths)
                                                   : static_cast<std::uint64_t>(hundredths);
    char buffer[24];
    text.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, magnitude / 100).ptr);
    const auto fraction = static_cast<int>(magnitude % 100);
    // At most two fraction digits are written, and a trailing zero is dropped: 263 gives "2.63",
    // 50 gives "0.5" and 300 gives "3".
    if (fraction != 0) {
        text += '.';
        text += static_cast<char>('0' + fraction / 10);
        if (fraction % 10 != 0)
            text += static_cast<char>('0' + fraction % 10);
    }
    return text;
}

// |value| below this is an exact integer in a double and times 200 still fits in 64 bits.
constexpr double kExactLimit = 1e15;

} // namespace

TaskIdsByUid taskIdsByUid(const model::Project &project)
{
    TaskIdsByUid ids;
    ids.reserve(project.tasks.size());
    for (const model::TaskPtr &task : project.tasks)
        ids.try_emplace(task->uid, task->id);
    return ids;
}

std::string daysText(double minutes, int dayMinutes)
{
    if (!std::isfinite(minutes))
        return {};
    const std::int64_t day = dayMinutes > 0 ? dayMinutes : model::kDefaultMinutesPerDay;
    if (std::abs(minutes) < kExactLimit && minutes == std::floor(minutes)) {
        // Whole minutes, the usual case: exact, so 2.675 days never rounds down to 2.67.
        const auto whole = static_cast<std::int64_t>(minutes);
        // floor((m * 200 + d) / (2 * d)) equals floor(m * 100 / d + 0.5) without using a double.
        // For example, 1284 minutes of a 480-minute day give 257280 / 960 = 268, so "2.68".
        return hundredthsText(floorDiv(whole * 200 + day, 2 * day));
    }
    // Fractional or very large minutes take the double path, where the rounding is only as exact
    // as the floating-point division.
    const double hundredths = std::floor(minutes * 100 / static_cast<double>(day) + 0.5);
    // A result beyond what an int64 holds comes back as empty text, the same as non-finite input.
    if (std::abs(hundredths) >= 9e18)
        return {};
    return hundredthsText(static_cast<std::int64_t>(hundredths));
}

std::string predecessorsText(const model::Task &task, const RowIdOf &idOf, int dayMinutes)
{
    const int day = dayMinutes > 0 ? dayMinutes : model::kDefaultMinutesPerDay;
    std::string text;
    for (const model::PredecessorLink &link : task.predecessorLinks) {
        const std::optional<std::string_view> predecessor = idOf(link.predecessorUid);
        if (!predecessor)
            continue;
        // An explicit minute lag wins. Otherwise the day lag is turned into minutes of this
        // project's day, rounded half up, and a non-finite result counts as no lag.
        double lag = link.lagMinutes ? static_cast<double>(*link.lagMinutes)
                                     : std::floor(link.lagDays * day + 0.5);
        if (!std::isfinite(lag))
            lag = 0;
        if (!text.empty())
            text += ", ";
        text += *predecessor;
        // Finish-to-start without lag is written as the bare row id. Any lag forces the type to be
        // written, as in "3FS+2d".
        if (link.type != model::LinkType::FS || lag != 0)
            text += model::linkTypeName(link.type);
        if (lag != 0) {
            text += lag > 0 ? '+' : '-';
            // The sign has already been written, so daysText only gets the magnitude.
            text += daysText(std::abs(lag), day);
            text += 'd';
        }
    }
    return text;
}

std::string predecessorsText(const model::Task &task, const TaskIdsByUid &ids, int dayMinutes)
{
    return predecessorsText(
        task,
        [&](std::string_view uid) -> std::optional<std::string_view> {
            // The returned views point into the project the map was built from.
            const auto found = ids.find(uid);
            if (found == ids.end())
                return std::nullopt;
            return found->second;
        },
        dayMinutes);
}

std::string predecessorsText(const model::Project &project, const model::Task &task)
{
    // The uid map is rebuilt on every call.
    return predecessorsText(task, taskIdsByUid(project), model::dayLengthMinutes(project));
}

} // namespace vs::mspdi
