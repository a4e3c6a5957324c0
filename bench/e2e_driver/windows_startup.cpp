/*
 * Runs the program and its Win32 floor under Wine in alternating turns, round after round, and
 * reads the size of the executable.
 */
#include "windows_startup.hpp"

#include <exception>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "startup.hpp"

namespace vendilox::bench {

void MeasureWindowsStartup(const Program& program, const rig::Target& floor, int runs,
                           Samples& samples, std::vector<std::string>& errors) {
    std::cerr << "windows start-up: " << runs
              << " runs of the program and of its floor under Wine...\n";
    // Round -1 warms up: its runs happen, but their samples are dropped.
    for (int i = -1; i < runs; ++i) {
        const bool counted = i >= 0;
        for (int turn = 0; turn < 2; ++turn) {
            try {
                // The +2 keeps the sum non-negative in round -1. The order swaps each round: round
                // -1 starts with the floor, round 0 with the program, and round 1 with the floor
                // again.
                if ((turn + i + 2) % 2 == 0) {
                    const StartupSample startup = StartupRun(program);
                    if (counted)
                        samples["windows_startup"].push_back(startup.ms);
                } else {
                    const StartupSample sample = FirstByteFloorRun(floor);
                    if (counted)
                        samples["windows_startup_floor"].push_back(sample.ms);
                }
            } catch (const std::exception& e) {
                // A failure ends only that run, warm-up runs included, and the loop goes on.
                errors.push_back(std::string("windows start-up: ") + e.what());
            }
        }
    }
}

std::optional<double> ExeSizeKiB(const std::string& exe) {
    std::error_code failed;
    const auto bytes = std::filesystem::file_size(exe, failed);
    if (failed)
        return std::nullopt;
    // The error_code overload reports failure instead of throwing; 524288 bytes give 512.0.
    return static_cast<double>(bytes) / 1024.0;
}

}  // namespace vendilox::bench
