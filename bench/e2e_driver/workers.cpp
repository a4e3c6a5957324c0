/*
 * Spreads the purchases and idle runs over lists of jobs, forks one worker process for each
 * non-empty list, and collects their results through one pipe per worker. Each worker runs its
 * jobs in order and answers every job with one text line. The parent polls all the pipes at once,
 * joins the bytes into lines, and parses each line into samples or an error. It reaps the workers
 * only after every pipe has reached end of file.
 */
#include "workers.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <exception>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "clock.hpp"
#include "fd.hpp"
#include "idle.hpp"
#include "rig.hpp"
#include "run_error.hpp"
#include "transaction.hpp"

namespace vendilox::bench {
namespace {

enum class Kind { Transaction, Idle };

// startAt is a scheduled moment when the driver is isolated and 0 otherwise; it is passed on to
// the run unchanged.
struct Job {
    Kind kind;
    Nanos startAt;
};

// Writes the whole line through short writes and retries on EINTR; on an error or a zero write,
// the rest of the line is dropped.
void WriteLine(int fd, const std::string& line) {
    std::string_view rest = line;
    while (!rest.empty()) {
        const ssize_t put = ::write(fd, rest.data(), rest.size());
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return;
        rest.remove_prefix(static_cast<std::size_t>(put));
    }
}

// One worker process: its own network namespace when the driver has one, then its jobs in order,
// each answered with one line on out: "transaction <response> <cpu> <queued> <closing> <rss>",
// "idle <cpu>" or "error <message>".
[[noreturn]] void Worker(const Options& options, const Program& program,
                         const std::vector<Job>& jobs, bool isolate, int out) {
    // PR_SET_PDEATHSIG has the kernel kill the worker when the driver dies. A setup failure is
    // reported as one error line, and the worker then exits with code 1.
    try {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (isolate && !rig::EnterNewNetworkNamespace())
            throw std::runtime_error(SystemError("a network namespace for a worker"));
    } catch (const std::exception& e) {
        WriteLine(out, std::string("error ") + e.what() + "\n");
        ::_exit(1);
    }
    for (const Job& job : jobs) {
        std::ostringstream line;
        try {
            if (job.kind == Kind::Transaction) {
                const TransactionSample sample =
                    TransactionRun(program, job.startAt, options.respondAfterMs * kMs);
                line << "transaction " << sample.responseMs << ' ' << sample.responseCpuMs << ' '
                     << sample.responseQueuedMs << ' ' << sample.closingMs << ' '
                     << sample.maxRssKiB;
            } else {
                line << "idle " << IdleRun(program, job.startAt, options.idleSeconds);
            }
        } catch (const std::exception& e) {
            std::string message = e.what();
            // The parent splits the pipe's bytes on newlines, so a message that kept a newline
            // would arrive as several lines, each parsed on its own.
            std::replace(message.begin(), message.end(), '\n', ' ');
            line.str("");
            line << "error " << message;
        }
        line << '\n';
        WriteLine(out, line.str());
    }
    ::_exit(0);
}

// Runs the jobs on `slots` worker processes and collects their samples; failures go to errors.
void RunParallel(const Options& options, const Program& program,
                 const std::vector<std::vector<Job>>& perWorker, bool isolate, Samples& samples,
                 std::vector<std::string>& errors) {
    struct Running {
        pid_t pid;
        Fd out;
        std::string pending;
    };
    std::vector<Running> workers;
    for (const std::vector<Job>& jobs : perWorker) {
        if (jobs.empty())
            continue;
        int pipeFds[2];
        // O_CLOEXEC keeps both ends out of the programs the workers start, so none of them holds a
        // write end open and delays the end of file the parent waits for.
        if (::pipe2(pipeFds, O_CLOEXEC) != 0)
            throw std::runtime_error(SystemError("pipe"));
        const pid_t pid = ::fork();
        if (pid < 0)
            throw std::runtime_error(SystemError("fork"));
        if (pid == 0) {
            ::close(pipeFds[0]);
            // Worker never returns, so the child goes no further into this loop.
            Worker(options, program, jobs, isolate, pipeFds[1]);
        }
        ::close(pipeFds[1]);
        // The parent has just closed its write end, so this read end reports end of file once the
        // worker exits; otherwise open would never reach zero.
        workers.push_back({pid, Fd(pipeFds[0]), {}});
    }

    auto take = [&](const std::string& line) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        if (kind == "transaction") {
            double response = 0, cpu = 0, queued = 0, closing = 0, rss = 0;
            in >> response >> cpu >> queued >> closing >> rss;
            samples["response_handling"].push_back(response);
            samples["response_handling_cpu"].push_back(cpu);
            samples["response_handling_queued"].push_back(queued);
            samples["closing"].push_back(closing);
            samples["peak_memory"].push_back(rss);
        } else if (kind == "idle") {
            double cpu = 0;
            in >> cpu;
            samples["idle_cpu"].push_back(cpu);
        } else {
            // Strips the six characters of "error ", so "error no confirmation" becomes "no
            // confirmation".
            errors.push_back(line.substr(std::min<std::size_t>(line.size(), 6)));
        }
    };

    std::size_t open = workers.size();
    while (open > 0) {
        // Rebuilt on each pass in the order of workers, so fds[i] belongs to workers[i].
        std::vector<pollfd> fds;
        for (Running& worker : workers)
            fds.push_back({worker.out.Get(), POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error(SystemError("poll"));
        }
        for (std::size_t i = 0; i < workers.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[1024];
            // One read may hold part of a line or several lines, which is why each worker has a
            // pending buffer.
            const ssize_t got = ::read(workers[i].out.Get(), buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            // A read error is handled like end of file: that pipe is closed and no longer counts
            // as open.
            if (got <= 0) {
                workers[i].out.Reset();
                --open;
                continue;
            }
            workers[i].pending.append(buffer, static_cast<std::size_t>(got));
            std::size_t end;
            // Takes each complete line. Bytes after the last newline wait for the next read, and
            // any still left at end of file are never taken.
            while ((end = workers[i].pending.find('\n')) != std::string::npos) {
                take(workers[i].pending.substr(0, end));
                workers[i].pending.erase(0, end + 1);
            }
        }
        // A finished worker's descriptor is -1 and poll ignores it.
    }
    // Reaped only after every pipe has closed, so waitpid waits only for workers that have stopped
    // writing.
    for (Running& worker : workers)
        ::waitpid(worker.pid, nullptr, 0);
}

}  // namespace

void MeasureTransactions(const Options& options, const Program& program, bool isolated,
                         Samples& samples, std::vector<std::string>& errors) {
    std::cerr << "transactions: " << options.transactionRuns << " approved purchases, "
              << options.idleRuns << " idle runs of " << options.idleSeconds << " s...\n";
    const Nanos period = options.periodMs * kMs;
    // Every scheduled start counts from this moment, 200 ms ahead, and the workers are forked
    // after it.
    const Nanos first = Now() + 200 * kMs;
    // When isolated, each idle run gets a worker of its own after the first slots workers.
    std::vector<std::vector<Job>> perWorker(
        static_cast<std::size_t>(options.slots + (isolated ? options.idleRuns : 0)));
    for (int k = 0; k < options.transactionRuns; ++k) {
        // With a period of 500 ms and three slots, purchase 4 starts at first + 2000 ms on worker
        // 1.
        const Nanos startAt = isolated ? first + k * period : 0;
        perWorker[static_cast<std::size_t>(k % options.slots)].push_back(
            {Kind::Transaction, startAt});
    }
    for (int k = 0; k < options.idleRuns; ++k) {
        // Without isolation, the idle runs queue on worker 0 behind its purchases.
        const std::size_t worker = isolated ? static_cast<std::size_t>(options.slots + k) : 0;
        // Starts a quarter period after purchase k: with a period of 400 ms, idle run 2 starts at
        // first + 900 ms.
        const Nanos startAt = isolated ? first + k * period + period / 4 : 0;
        perWorker[worker].push_back({Kind::Idle, startAt});
    }
    RunParallel(options, program, perWorker, isolated, samples, errors);
}

}  // namespace vendilox::bench
