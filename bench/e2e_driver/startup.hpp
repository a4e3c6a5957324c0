// Start-up: the program from the fork to the first byte of its request, against two floors, the
// fork to the exit of a minimal Qt Widgets program (whose peak memory is the floor of the
// program's) and the fork to the one byte that a minimal Qt Widgets program writes on a loopback
// connection.
#pragma once

#include <string>
#include <vector>

#include "request_run.hpp"
#include "rig.hpp"
#include "statistics.hpp"

namespace vendilox::bench {

struct StartupSample {
    double ms = 0;
    double cpuMs = 0;     // CPU the program had used when its request arrived
    double queuedMs = 0;  // time it had waited for a CPU by then
};

// Fork of the program to the first byte of its request; under Wine with a prefix.
StartupSample StartupRun(const Program& program);

// Fork of the first-byte floor to the arrival of its one byte; under Wine with a prefix.
StartupSample FirstByteFloorRun(const rig::Target& floor);

// Rounds of runs, the program and the two floors taking turns so that all three see the same
// machine; the order rotates from round to round, and a first round only warms the caches. The
// samples are startup, startup_cpu and startup_queued, startup_floor, startup_floor_cpu and
// peak_memory_floor, startup_first_byte_floor and startup_first_byte_floor_cpu; a failed run
// goes to errors.
void MeasureStartup(const Program& program, const rig::Target& floor,
                    const rig::Target& firstByteFloor, int runs, Samples& samples,
                    std::vector<std::string>& errors);

}  // namespace vendilox::bench
