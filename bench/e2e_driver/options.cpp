/*
 * Turns the command line into Options. Each flag must be followed by a value: text flags store it
 * as given, and number flags accept only decimal integers from 0 to 100000. An unknown flag, a
 * missing value or a failed check yields nullopt. After the loop it checks the required paths,
 * positive slots and idle seconds, the journal switch and the all-or-none Windows group, then
 * makes the given paths absolute. Usage prints the flags and returns exit code 2.
 */
#include "options.hpp"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>

namespace vendilox::bench {

std::optional<Options> ParseOptions(int argc, char* argv[]) {
    Options o;
    // Each flag maps to the field it fills, so one loop handles every flag; a flag given twice
    // keeps its last value.
    const std::map<std::string, int*> numbers = {
        {"--startup-runs", &o.startupRuns},
        {"--transaction-runs", &o.transactionRuns},
        {"--idle-runs", &o.idleRuns},
        {"--idle-seconds", &o.idleSeconds},
        {"--slots", &o.slots},
        {"--period-ms", &o.periodMs},
    };
    const std::map<std::string, std::string*> texts = {
        {"--program", &o.program},
        {"--floor", &o.floor},
        {"--first-byte-floor", &o.firstByteFloor},
        {"--windows-program", &o.windowsProgram},
        {"--windows-floor", &o.windowsFloor},
        {"--wine", &o.wine},
        {"--wine-prefix", &o.winePrefix},
        {"--results", &o.results},
        {"--samples", &o.samples},
        {"--journal", &o.journal},
    };
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        // A flag in last place has no value, so the whole command line is rejected rather than the
        // flag ignored.
        if (i + 1 >= argc)
            return std::nullopt;
        // Advances i past the value, so the loop always steps two arguments at a time; a value
        // that itself starts with -- is still taken as the value.
        const std::string value = argv[++i];
        if (auto t = texts.find(name); t != texts.end()) {
            *t->second = value;
        } else if (auto n = numbers.find(name); n != numbers.end()) {
            char* end = nullptr;
            const long parsed = std::strtol(value.c_str(), &end, 10);
            // Rejects an empty value (end left at the start), trailing text such as 12x or 1.5,
            // negatives, and anything over 100000, including strtol's overflow result; the bound
            // also keeps the cast to int in range.
            if (end == value.c_str() || *end != '\0' || parsed < 0 || parsed > 100000)
                return std::nullopt;
            *n->second = static_cast<int>(parsed);
        } else {
            return std::nullopt;
        }
    }
    // Zero is allowed for the run counts and the period but not for slots or idle seconds; the
    // journal takes only the exact words on and off.
    if (o.program.empty() || o.floor.empty() || o.firstByteFloor.empty() || o.slots < 1 ||
        o.idleSeconds < 1 || (o.journal != "on" && o.journal != "off")) {
        return std::nullopt;
    }
    // Windows mode is set by --windows-program alone; the floor, wine and prefix must then all be
    // given, and none of them may be given without it.
    const bool windows = o.Windows();
    if (windows != !o.windowsFloor.empty() || windows != !o.wine.empty() ||
        windows != !o.winePrefix.empty()) {
        return std::nullopt;
    }
    // The executables are copied into the run directories and started from there, where Wine
    // must still find its prefix.
    for (std::string* path : {&o.program, &o.floor, &o.firstByteFloor, &o.windowsProgram,
                              &o.windowsFloor, &o.winePrefix}) {
        // Empty paths stay empty, so Windows() and the checks above keep their meaning; the wine
        // path is left as given.
        if (!path->empty())
            *path = std::filesystem::absolute(*path).string();
    }
    return o;
}

int Usage() {
    std::cerr << "usage: e2e_driver --program PATH --floor PATH --first-byte-floor PATH "
                 "[option VALUE]...\n"
                 "  --results PATH         figures, one row each (build/bench/results.tsv)\n"
                 "  --samples PATH         every sample of every figure (build/bench/samples.tsv)\n"
                 "  --journal on|off       the program's journal, on beside it as by default (on)\n"
                 "  --startup-runs N       start-up runs of the program and of each floor (30)\n"
                 "  --transaction-runs N   approved purchases (20)\n"
                 "  --idle-runs N          runs that wait for a silent terminal (3)\n"
                 "  --idle-seconds N       seconds of waiting measured in each (15)\n"
                 "  --slots N              workers the purchases are spread over (5)\n"
                 "  --period-ms N          time between two purchase starts (1500)\n"
                 "  --windows-program PATH the Windows program, its start-up measured under Wine\n"
                 "  --windows-floor PATH   the Win32 floor of that start-up\n"
                 "  --wine PATH            wine64, to run both\n"
                 "  --wine-prefix PATH     the Wine prefix they run in, its server running\n";
    // 2 is the exit code for a bad command line, returned for the caller to use.
    return 2;
}

}  // namespace vendilox::bench
