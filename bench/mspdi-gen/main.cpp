// mspdi-gen: writes a realistic Microsoft Project XML plan of N tasks for the benchmarks.
// The same task count and seed always give the same bytes.

#include "mspdi.h"
#include "plan.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>

namespace {

constexpr std::string_view kUsage
    = "usage: mspdi-gen --tasks N [--seed S] [--out FILE] [--extras]\n";
// Keeps the count within what fits in the int passed to generatePlan.
constexpr std::uint64_t kMaxTasks = 10'000'000;

// Prints the message, if any, then the usage, and returns exit status 2 so callers can return it
// directly.
int usageError(std::string_view message)
{
    if (!message.empty())
        std::fprintf(stderr, "mspdi-gen: %.*s\n", static_cast<int>(message.size()), message.data());
    std::fputs(kUsage.data(), stderr);
    return 2;
}

// Accepts only plain digits filling the whole text: "12x", "-1", empty text or a value past 2^64 −
// 1 all fail.
bool parseUnsigned(std::string_view text, std::uint64_t &value)
{
    const char *end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

} // namespace

int main(int argc, char **argv)
{
    std::uint64_t tasks = 0;
    bool haveTasks = false;
    vs::bench::WriteOptions options;
    std::string outPath;

    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Help goes to standard output with status 0, unlike usage errors.
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage.data(), stdout);
            return 0;
        }
        if (arg == "--extras") {
            options.extras = true;
            continue;
        }
        // Every other argument takes a value; a flag given twice keeps its last value.
        if (arg != "--tasks" && arg != "--seed" && arg != "--out")
            return usageError("unknown argument '" + std::string(arg) + "'");
        if (i + 1 >= argc)
            return usageError(std::string(arg) + " needs a value");
        // Advances past the value so the loop does not read it as an argument.
        const std::string_view value = argv[++i];
        if (arg == "--tasks") {
            if (!parseUnsigned(value, tasks) || tasks == 0 || tasks > kMaxTasks)
                return usageError("--tasks takes a whole number from 1 to 10000000");
            haveTasks = true;
        } else if (arg == "--seed") {
            if (!parseUnsigned(value, options.seed))
                return usageError("--seed takes a whole number from 0 to 18446744073709551615");
        } else {
            if (value.empty())
                return usageError("--out needs a file name");
            outPath = value;
        }
    }
    if (!haveTasks)
        return usageError("--tasks is required");

    const vs::bench::Plan plan = vs::bench::generatePlan(static_cast<int>(tasks), options.seed);

    // With no --out the plan goes to standard output, which is never closed here.
    std::FILE *file = outPath.empty() ? stdout : std::fopen(outPath.c_str(), "wb");
    if (!file) {
        std::perror(("mspdi-gen: " + outPath).c_str());
        return 1;
    }
    bool ok = vs::bench::writeMspdi(plan, options, file);
    // A failing fclose also fails the run, since buffered bytes may be written only then.
    if (file != stdout && std::fclose(file) != 0)
        ok = false;
    // Status 1 for an open or write failure, against 2 for usage errors.
    if (!ok) {
        std::fprintf(stderr, "mspdi-gen: writing %s failed\n",
                     outPath.empty() ? "to standard output" : outPath.c_str());
        return 1;
    }
    return 0;
}
