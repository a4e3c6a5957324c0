// The Windows program under Wine: its start-up against a minimal Win32 program under Wine, and
// the size of its executable.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "request_run.hpp"
#include "rig.hpp"
#include "statistics.hpp"

namespace vendilox::bench {

// Rounds of runs, the program and its Win32 floor taking turns; the first round warms the caches
// and the prefix's services. The samples are windows_startup and windows_startup_floor; a failed
// run goes to errors. Wine makes its sockets in the prefix's server, which stays in the network
// namespace it was started in, so these runs go before the driver takes one of its own.
void MeasureWindowsStartup(const Program& program, const rig::Target& floor, int runs,
                           Samples& samples, std::vector<std::string>& errors);

// The size of the executable in KiB; nullopt when it cannot be read.
std::optional<double> ExeSizeKiB(const std::string& exe);

}  // namespace vendilox::bench
