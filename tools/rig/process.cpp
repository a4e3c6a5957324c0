/*
 * Starts child processes with standard output and standard error on non-blocking pipes, gathers
 * their output as timestamped lines, and records how each one ended. Pump drives everything: it
 * collects descriptors through AddPollFds, waits in poll until the deadline, then calls Handle.
 * Handle drains readable pipes through ReadPipe and reaps the child with a non-blocking waitpid.
 * With a process descriptor the child's exit wakes poll; without one, Pump caps each wait at 20 ms
 * so Reap still runs. RunToEnd combines Process and Pump to run a helper to its end.
 */
#include "process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

// Read by the constructor to copy the test's own environment into the child's.
extern char** environ;

namespace vendilox::rig {

namespace {

// Turns the current errno into a std::system_error with what as its message.
[[noreturn]] void Fail(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Returns a negative value when the headers lack the syscall number or the call fails; callers
// take that as "no process descriptor" and fall back to polling waitpid.
int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

}  // namespace

Process::Process(std::vector<std::string> argv, const std::vector<std::string>& env,
                 const std::filesystem::path& cwd) {
    // Everything the child needs is made before the fork: after it, only calls that are safe
    // there run.
    std::vector<std::string> environment(env);
    // An inherited entry is dropped when an env entry has the same name, the text before the first
    // '='. For example, env {"WINEDEBUG=-all"} and an inherited "WINEDEBUG=warn" leave only
    // "WINEDEBUG=-all". The given entries come first.
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        const std::string_view name = entry.substr(0, entry.find('='));
        const bool overridden = std::any_of(env.begin(), env.end(), [&](const std::string& mine) {
            return std::string_view(mine).substr(0, mine.find('=')) == name;
        });
        if (!overridden)
            environment.emplace_back(entry);
    }
    // These pointers refer into argv and environment, which live until the constructor returns, so
    // they stay valid through fork and execve; both arrays end in nullptr as execve requires.
    std::vector<char*> args, envp;
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // Built before the fork so the child only has to call c_str.
    const std::string dir = cwd.string();

    int out[2], err[2];
    // With O_CLOEXEC the original pipe ends close at execve while the dup2 copies on 1 and 2
    // survive, and later children do not inherit these ends.
    if (::pipe2(out, O_CLOEXEC) != 0)
        Fail("pipe");
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        Fail("pipe");
    }
    // Taken before the fork so the child can tell whether the parent died before PR_SET_PDEATHSIG
    // took effect.
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A different parent means the test already exited and the death signal will never come.
        if (::getppid() != parent)
            ::_exit(127);
        // Standard input is /dev/null so the child never waits on the test's input; any failed
        // setup or exec ends the child with 127, which the parent sees as that exit code.
        const int null = ::open("/dev/null", O_RDONLY);
        if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(err[1], 2) < 0 ||
            ::chdir(dir.c_str()) != 0) {
            ::_exit(127);
        }
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // The write ends are closed in both outcomes; once the parent holds only the read ends, a read
    // returns end of file after the child's side has closed.
    if (pid_ < 0) {
        ::close(out[0]);
        ::close(err[0]);
        Fail("fork");
    }
    // Non-blocking so ReadPipe can drain a pipe until EAGAIN.
    out_ = out[0];
    err_ = err[0];
    ::fcntl(out_, F_SETFL, O_NONBLOCK);
    ::fcntl(err_, F_SETFL, O_NONBLOCK);
    // May stay -1, in which case NeedsExitPolling holds until the exit is reaped.
    pidfd_ = OpenPidFd(pid_);
}

Process::~Process() {
    // Killing and waiting here leaves no unreaped child behind.
    if (pid_ > 0 && !status_) {
        // Only a failed test gets here with the child still running.
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {out_, err_, pidfd_}) {
        if (fd >= 0)
            ::close(fd);
    }
}

// For example, exit(3) gives 3 and a SIGKILL (9) gives -9.
std::optional<int> Process::ExitCode() const {
    if (!status_)
        return std::nullopt;
    if (WIFEXITED(*status_))
        return WEXITSTATUS(*status_);
    return -WTERMSIG(*status_);
}

void Process::Signal(int signal) const {
    // After reaping, the pid may belong to another process, so no signal is sent then.
    if (pid_ > 0 && !status_)
        ::kill(pid_, signal);
}

void Process::CloseErr() {
    if (err_ >= 0) {
        ::close(err_);
        err_ = -1;
    }
    // Drops an unfinished line; completed lines stay in errLines_.
    errPending_.clear();
}

void Process::HoldErr() {
    // From now on AddPollFds and Handle skip err_; the F_SETPIPE_SZ result is not checked.
    errHeld_ = true;
    if (err_ >= 0)
        ::fcntl(err_, F_SETPIPE_SZ, 4096);
}

std::string Process::ErrText() const {
    std::string text;
    for (const Line& line : errLines_)
        text += line.text + "\n";
    // Completed lines each get back their "\n"; an unfinished tail follows without one.
    return text + errPending_;
}

void Process::AddPollFds(std::vector<pollfd>& fds) const {
    for (int fd : {out_, errHeld_ ? -1 : err_}) {
        if (fd >= 0)
            fds.push_back({fd, POLLIN, 0});
    }
    // An exited child's pidfd stays readable, so polling it after reaping would make every poll
    // return at once.
    if (pidfd_ >= 0 && !status_)
        fds.push_back({pidfd_, POLLIN, 0});
}

// Entries are matched by descriptor value, so fds may hold several processes' entries. Reap runs
// on every call, including after a poll timeout.
void Process::Handle(const std::vector<pollfd>& fds) {
    for (const pollfd& p : fds) {
        if (p.revents == 0)
            continue;
        if (p.fd == out_ && out_ >= 0)
            ReadPipe(out_, outPending_, outLines_);
        else if (p.fd == err_ && err_ >= 0 && !errHeld_)
            ReadPipe(err_, errPending_, errLines_);
    }
    // Without a process descriptor the exit is looked for at every turn.
    Reap();
}

// fd is taken by reference so that closing at end of output sets the member to -1, which Finished
// and AddPollFds rely on. For example, pending "ab" and a read of "c\nde\n" give lines "abc" and
// "de", each stamped with the same time, and leave pending empty.
void Process::ReadPipe(int& fd, std::string& pending, std::vector<Line>& lines) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        const Clock::time_point now = Clock::now();
        // Zero means end of file; any other read error is treated as the end too.
        if (n <= 0) {
            // The end of the output: an unfinished last line counts as a line.
            if (!pending.empty())
                lines.push_back({std::move(pending), now});
            pending.clear();
            ::close(fd);
            fd = -1;
            return;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
            lines.push_back({pending.substr(0, nl), now});
            pending.erase(0, nl + 1);
        }
    }
}

void Process::Reap() {
    if (pid_ <= 0 || status_)
        return;
    int status = 0;
    // WNOHANG returns 0 while the child runs; finishedAt_ is when the exit was noticed.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        finishedAt_ = Clock::now();
    }
}

// done() is checked before the deadline, so a condition already true returns true even after the
// deadline.
bool Pump(std::initializer_list<Process*> processes, Clock::time_point deadline,
          const std::function<bool()>& done) {
    std::vector<pollfd> fds;
    for (;;) {
        if (done())
            return true;
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return false;
        fds.clear();
        for (Process* p : processes) {
            if (p != nullptr)
                p->AddPollFds(fds);
        }
        // The extra millisecond keeps poll from waking before the deadline: 0.4 ms left gives 0 +
        // 1 = 1 ms.
        auto wait = std::chrono::duration_cast<milliseconds>(deadline - now).count() + 1;
        // Without a process descriptor the exit of a process shows only to waitpid, which is
        // asked again after a short turn.
        for (Process* p : processes) {
            if (p != nullptr && p->NeedsExitPolling())
                wait = std::min<long long>(wait, 20);
        }
        ::poll(fds.data(), fds.size(), static_cast<int>(wait));
        // Called even when poll timed out, so that Reap still checks for an exit.
        for (Process* p : processes) {
            if (p != nullptr)
                p->Handle(fds);
        }
    }
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vendilox-e2e-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so it needs the string's writable buffer.
    if (::mkdtemp(pattern.data()) == nullptr)
        Fail("mkdtemp " + pattern);
    path_ = pattern;
}

TempDir::~TempDir() {
    if (keep_)
        return;
    std::error_code ignored;
    // Errors are ignored so the destructor never throws.
    std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

bool RunToEnd(std::vector<std::string> argv, const std::vector<std::string>& env,
              std::chrono::seconds bound, std::string* errors) {
    // Standard error is captured even on timeout; the Process destructor then kills a child still
    // running. A signal death gives a negative code and counts as failure.
    Process p(std::move(argv), env, std::filesystem::temp_directory_path());
    const bool ended = Pump({&p}, Clock::now() + bound, [&] { return p.ExitCode().has_value(); });
    if (errors != nullptr)
        *errors = p.ErrText();
    return ended && p.ExitCode() == 0;
}

}  // namespace vendilox::rig
