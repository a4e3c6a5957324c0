/*
 * Sums the scheduler's schedstat CPU and wait figures over every thread listed in /proc/PID/task,
 * and converts an ended process's rusage user and system time to milliseconds.
 */
#include "scheduler_time.hpp"

#include <dirent.h>

#include <fstream>
#include <string>

#include "run_error.hpp"

namespace vendilox::bench {
namespace {

SchedulerTime ReadTasks(const std::string& tasks) {
    DIR* dir = ::opendir(tasks.c_str());
    if (dir == nullptr)
        throw RunError(SystemError("reading " + tasks));
    SchedulerTime total;
    while (const dirent* entry = ::readdir(dir)) {
        // Skips . and .. entries. A thread that exits before its file is opened, or whose file
        // does not parse, is left out of both sums and the count.
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream in(tasks + "/" + entry->d_name + "/schedstat");
        long long cpu = 0, queued = 0;
        if (in >> cpu >> queued) {
            total.cpu += cpu;
            total.queued += queued;
            ++total.threads;
        }
    }
    ::closedir(dir);
    return total;
}

}  // namespace

SchedulerTime ReadSchedulerTime(pid_t pid) {
    return ReadTasks("/proc/" + std::to_string(pid) + "/task");
}

double CpuMs(const rusage& usage) {
    // For example, 1 s and 250000 µs gives 1250 ms.
    auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

}  // namespace vendilox::bench
