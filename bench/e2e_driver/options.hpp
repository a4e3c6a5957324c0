// The driver's command line.
#pragma once

#include <optional>
#include <string>

namespace vendilox::bench {

struct Options {
    std::string program;
    std::string floor;
    std::string firstByteFloor;
    // The Windows program and its Win32 floor, run by wine in a prefix; all empty: not measured.
    std::string windowsProgram;
    std::string windowsFloor;
    std::string wine;
    std::string winePrefix;
    std::string results = "build/bench/results.tsv";
    std::string samples = "build/bench/samples.tsv";
    std::string journal = "on";
    int startupRuns = 30;
    int transactionRuns = 20;
    int idleRuns = 3;
    int idleSeconds = 15;
    int slots = 5;
    int periodMs = 1500;
    int respondAfterMs = 250;

    bool Windows() const { return !windowsProgram.empty(); }
};

// The options, their paths made absolute; nullopt when the command line is not one of them.
std::optional<Options> ParseOptions(int argc, char* argv[]);

// Prints how to call the driver; its exit code.
int Usage();

}  // namespace vendilox::bench
