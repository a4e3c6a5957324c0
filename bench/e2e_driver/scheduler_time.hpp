// What the system counted of a process's CPU: the scheduler's figures of a running process, and
// the usage of one that ended.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include "clock.hpp"

namespace vendilox::bench {

// What the scheduler counted for every thread of pid, in nanoseconds: the CPU time (not rounded
// to clock ticks the way utime and stime are) and the time spent runnable but waiting for a CPU,
// which on a busy machine is most of what a figure has above the program's own work.
struct SchedulerTime {
    Nanos cpu = 0;
    Nanos queued = 0;
    int threads = 0;
};

SchedulerTime ReadSchedulerTime(pid_t pid);

// The user and system time of an ended process, in milliseconds.
double CpuMs(const rusage& usage);

}  // namespace vendilox::bench
