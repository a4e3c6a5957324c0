/*
 * Measures one run's idle CPU. The run is started up to its request, and the process's scheduler
 * CPU time is read a second after the request and again after the idle window; then the child is
 * killed and reaped. It throws if the program ended early or a thread ended, since either would
 * undercount.
 */
#include "idle.hpp"

#include <poll.h>

#include "run_error.hpp"
#include "scheduler_time.hpp"
#include "timed_io.hpp"

namespace vendilox::bench {

double IdleRun(const Program& program, Nanos startAt, int idleSeconds) {
    const auto run = StartRequestRun(program, startAt, 20);
    const std::string& err = run->err;
    Child& child = *run->child;
    CheckRequest(run->request, err);

    const Nanos from = run->requestAt + kSecond;
    const Nanos to = from + idleSeconds * kSecond;
    SleepUntil(from);
    const SchedulerTime before = ReadSchedulerTime(child.Pid());
    SleepUntil(to);
    const SchedulerTime after = ReadSchedulerTime(child.Pid());
    pollfd ended{child.PidFd(), POLLIN, 0};
    if (::poll(&ended, 1, 0) != 0)
        throw RunError("the program ended while it waited for the terminal" + Tail(err));
    if (after.threads < before.threads)
        throw RunError("a thread ended during the idle window; its time would be lost");
    child.Kill();
    child.Reap();
    // For example, 30 ms over a 10 s window gives 180 ms per minute.
    return ToMs(after.cpu - before.cpu) * 60.0 / idleSeconds;
}

}  // namespace vendilox::bench
