#include "cli/cli.h"

#include <exception>
#include <iostream>
#include <new>

int main(int argc, char *argv[])
{
    std::ios::sync_with_stdio(false);
    try {
        return vs::cli::run({argv + 1, argv + argc}, std::cout, std::cerr);
    } catch (const std::bad_alloc &) {
        std::cerr << "There is not enough memory to finish this.\n";
    } catch (const std::exception &e) {
        // A fault of ours, not the user's: still one sentence and no trace.
        std::cerr << "Something went wrong inside vschedule: " << e.what() << "\n";
    }
    return vs::cli::kExitUserError;
}
