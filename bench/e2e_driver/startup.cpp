/*
 * Measures start-up with three kinds of run: the program up to its purchase request, a floor from
 * fork to exit with its CPU and peak memory, and a first-byte floor from fork to the one byte it
 * sends over loopback. Each run uses its own temporary directory and kills or reaps its child
 * before returning. MeasureStartup interleaves the three in every round, records each run's
 * failure in errors, and stores the counted results under fixed sample names.
 */
#include "startup.hpp"

#include <sys/wait.h>

#include <exception>
#include <filesystem>
#include <iostream>

#include "run_error.hpp"
#include "scheduler_time.hpp"
#include "timed_io.hpp"

namespace vendilox::bench {
namespace {

namespace fs = std::filesystem;

// One floor run: the time from fork to exit, CPU from rusage, and ru_maxrss, which Linux reports
// in KiB.
struct FloorSample {
    double ms = 0;
    double cpuMs = 0;
    long maxRssKiB = 0;
};

// Fork to exit of the minimal Qt program, and its peak memory.
FloorSample FloorRun(const rig::Target& floor) {
    rig::TempDir dir;
    const fs::path copy = rig::InstallProgram(floor, dir.Path());
    Nanos forkedAt = 0;
    Child child = Spawn(floor, copy, {}, dir.Path().string(), forkedAt);
    // Unlike the other runs, the floor is timed to its own exit, within 20 seconds of the fork.
    const Nanos exitedAt = WaitExit(child, forkedAt + 20 * kSecond, "the minimal Qt program");
    const auto [status, usage] = child.Reap();
    // Only a normal exit with status 0 counts; a signal or any other status throws a RunError
    // carrying the tail of its standard error.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw RunError("the minimal Qt program failed" +
                       Tail((dir.Path() / "stderr.txt").string()));
    return {ToMs(exitedAt - forkedAt), CpuMs(usage), usage.ru_maxrss};
}

}  // namespace

StartupSample StartupRun(const Program& program) {
    const auto run = StartRequestRun(program, 0, 20);
    // Read while the child is still alive, right after its request arrived, so the figures cover
    // its work up to then. The request is checked afterwards, so a wrong request still fails the
    // run.
    const SchedulerTime used = ReadSchedulerTime(run->child->Pid());
    CheckRequest(run->request, run->err);
    run->child->Kill();
    run->child->Reap();
    return {ToMs(run->requestAt - run->forkedAt), ToMs(used.cpu), ToMs(used.queued)};
}

StartupSample FirstByteFloorRun(const rig::Target& floor) {
    rig::TempDir dir;
    Listener listener = Listen();
    const fs::path copy = rig::InstallProgram(floor, dir.Path());
    const std::string err = (dir.Path() / "stderr.txt").string();
    Nanos forkedAt = 0;
    Child child =
        Spawn(floor, copy, {std::to_string(listener.port)}, dir.Path().string(), forkedAt);
    const Nanos deadline = forkedAt + 20 * kSecond;
    Fd connection = Accept(listener, child, deadline, err);
    Nanos firstByte = 0;
    // One byte is enough: firstByte receives its arrival time from ReadMore.
    ReadBytes(connection.Get(), child, deadline, firstByte, 1, "the floor's byte", err);
    const SchedulerTime used = ReadSchedulerTime(child.Pid());
    child.Kill();
    child.Reap();
    return {ToMs(firstByte - forkedAt), ToMs(used.cpu), ToMs(used.queued)};
}

void MeasureStartup(const Program& program, const rig::Target& floor,
                    const rig::Target& firstByteFloor, int runs, Samples& samples,
                    std::vector<std::string>& errors) {
    std::cerr << "start-up: " << runs << " runs of the program and of each floor...\n";
    // i = -1 is the warm-up round: its runs happen, but counted is false, so nothing is stored.
    for (int i = -1; i < runs; ++i) {
        const bool counted = i >= 0;
        for (int turn = 0; turn < 3; ++turn) {
            try {
                // Rotates the order, and the +3 keeps the index non-negative at i = -1. Round -1
                // runs 2, 0, 1; round 0 runs 0, 1, 2; round 1 runs 1, 2, 0.
                switch ((turn + i + 3) % 3) {
                    case 0: {
                        const StartupSample startup = StartupRun(program);
                        if (counted) {
                            samples["startup"].push_back(startup.ms);
                            samples["startup_cpu"].push_back(startup.cpuMs);
                            samples["startup_queued"].push_back(startup.queuedMs);
                        }
                        break;
                    }
                    case 1: {
                        const FloorSample sample = FloorRun(floor);
                        if (counted) {
                            samples["startup_floor"].push_back(sample.ms);
                            samples["startup_floor_cpu"].push_back(sample.cpuMs);
                            samples["peak_memory_floor"].push_back(
                                static_cast<double>(sample.maxRssKiB));
                        }
                        break;
                    }
                    default: {
                        const StartupSample sample = FirstByteFloorRun(firstByteFloor);
                        if (counted) {
                            samples["startup_first_byte_floor"].push_back(sample.ms);
                            samples["startup_first_byte_floor_cpu"].push_back(sample.cpuMs);
                        }
                        break;
                    }
                }
            } catch (const std::exception& e) {
                // The failure is recorded and the rounds go on, so a figure can end with fewer
                // samples than runs. Failures in the warm-up round are recorded too.
                errors.push_back(std::string("start-up: ") + e.what());
            }
        }
    }
}

}  // namespace vendilox::bench
