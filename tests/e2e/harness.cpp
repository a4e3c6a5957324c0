/*
 * Runs child processes for the end-to-end rig and gathers their output as timestamped lines, with
 * small helpers for files, escaped values, loopback ports and the expected result report. A
 * Process forks and execs with pipes on standard output and error. Pump polls the pipes and
 * process descriptors of several processes at once until a condition holds or a deadline passes.
 * After each poll it hands the ready descriptors to every Process's Handle, which reads whole
 * lines and reaps the exit. A Process learns of its exit only through Handle, so ExitCode stays
 * empty until Pump has run past the exit.
 */
#include "harness.hpp"

#include "protocol/cp1250.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>

// The rig's own environment, which the child inherits except where the caller's entries override
// it.
extern char** environ;

namespace vendilox::e2e {

namespace {

// The error carries errno as it stands at the throw, so it names the failed call only if nothing
// in between changed errno.
[[noreturn]] void Fail(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Gives -1 when pidfd_open is unknown at build time or refused; the exit is then found only by the
// waitpid in Reap, which Pump asks every 20 ms.
int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

}  // namespace

// argv[0] must be a path, since execve does not search PATH. The caller's env entries come first,
// and an inherited variable is dropped when an entry of env has the same name: with env
// {"HOME=/r"}, the inherited HOME is not passed on.
Process::Process(std::vector<std::string> argv, const std::vector<std::string>& env,
                 const std::filesystem::path& cwd) {
    // Everything the child needs is made before the fork: after it, only calls that are safe
    // there run.
    std::vector<std::string> environment(env);
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        const std::string_view name = entry.substr(0, entry.find('='));
        // Names are compared up to the first '='; an entry without '=' is compared whole.
        const bool overridden = std::any_of(env.begin(), env.end(), [&](const std::string& mine) {
            return std::string_view(mine).substr(0, mine.find('=')) == name;
        });
        if (!overridden)
            environment.emplace_back(entry);
    }
    // The pointers point into argv and environment, which stay alive in this frame until the child
    // has called execve.
    std::vector<char*> args, envp;
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string dir = cwd.string();

    // O_CLOEXEC keeps these pipe ends out of other children; dup2 clears the flag on descriptors 1
    // and 2, so only those survive the exec.
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        Fail("pipe");
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        Fail("pipe");
    }
    // Taken before the fork so that the child can tell whether the parent died before the death
    // signal was set.
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A parent that ended before prctl would never send the death signal, so the child gives
        // up with 127.
        if (::getppid() != parent)
            ::_exit(127);
        // Standard input is /dev/null, so a read from it sees end of file at once instead of
        // waiting on the terminal.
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
    // The write ends are closed in every case before the fork error is thrown, so no descriptor is
    // left open.
    if (pid_ < 0) {
        ::close(out[0]);
        ::close(err[0]);
        Fail("fork");
    }
    // Only the read ends stay; end of file comes once the child and anything that inherited its
    // descriptors have closed them.
    out_ = out[0];
    err_ = err[0];
    ::fcntl(out_, F_SETFL, O_NONBLOCK);
    ::fcntl(err_, F_SETFL, O_NONBLOCK);
    // A process descriptor becomes readable at the exit, so poll wakes right then.
    pidfd_ = OpenPidFd(pid_);
}

// Only a child not yet reaped is killed and waited for, so the destructor never blocks on one that
// has already ended.
Process::~Process() {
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

// Empty until Reap has seen the exit; a child killed by a signal gives the negative signal number,
// so SIGKILL gives -9.
std::optional<int> Process::ExitCode() const {
    if (!status_)
        return std::nullopt;
    if (WIFEXITED(*status_))
        return WEXITSTATUS(*status_);
    return -WTERMSIG(*status_);
}

// A reaped pid may already belong to another process, so no signal goes to it.
void Process::Signal(int signal) const {
    if (pid_ > 0 && !status_)
        ::kill(pid_, signal);
}

// Lines already read stay in the error text; only the unfinished tail is dropped.
void Process::CloseErr() {
    if (err_ >= 0) {
        ::close(err_);
        err_ = -1;
    }
    errPending_.clear();
}

// Standard error is no longer read, and its pipe is cut to 4096 bytes, so a child that writes much
// more to it blocks.
void Process::HoldErr() {
    errHeld_ = true;
    if (err_ >= 0)
        ::fcntl(err_, F_SETPIPE_SZ, 4096);
}

// Each line gets back its newline; an unfinished tail comes last, without one.
std::string Process::ErrText() const {
    std::string text;
    for (const Line& line : errLines_)
        text += line.text + "\n";
    return text + errPending_;
}

// A held error pipe is kept out of poll, since no one reads it and it would wake poll at every
// turn.
void Process::AddPollFds(std::vector<pollfd>& fds) const {
    for (int fd : {out_, errHeld_ ? -1 : err_}) {
        if (fd >= 0)
            fds.push_back({fd, POLLIN, 0});
    }
    if (pidfd_ >= 0 && !status_)
        fds.push_back({pidfd_, POLLIN, 0});
}

// Descriptors are matched by number; a hang-up also gives revents, and the read then sees end of
// file and closes the pipe.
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

// Reads until the pipe is empty. Any read error other than EINTR or EAGAIN is taken as end of
// file. A line is stamped with the time of the read that finished it: reads "ab\ncd" then "e\n"
// give "ab" and "cde", with "cde" stamped at the second read.
void Process::ReadPipe(int& fd, std::string& pending, std::vector<Line>& lines) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        const Clock::time_point now = Clock::now();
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

// status_ is set once, and finishedAt_ is when the exit was seen, which can lag the exit by up to
// one turn of Pump.
void Process::Reap() {
    if (pid_ <= 0 || status_)
        return;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        finishedAt_ = Clock::now();
    }
}

// done is checked before every wait, so Pump returns true at once if it already holds, and false
// once the deadline has passed.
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
        // The added millisecond rounds the wait up, so that 0.4 ms left polls for 1 ms instead of
        // 0 and does not spin short of the deadline.
        auto wait = std::chrono::duration_cast<milliseconds>(deadline - now).count() + 1;
        // Without a process descriptor the exit of a process shows only to waitpid, which is
        // asked again after a short turn.
        for (Process* p : processes) {
            if (p != nullptr && p->NeedsExitPolling())
                wait = std::min<long long>(wait, 20);
        }
        ::poll(fds.data(), fds.size(), static_cast<int>(wait));
        for (Process* p : processes) {
            if (p != nullptr)
                p->Handle(fds);
        }
    }
}

// mkdtemp fills in the six X's in place and makes the directory for this user alone.
TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vendilox-e2e-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        Fail("mkdtemp " + pattern);
    path_ = pattern;
}

// A kept directory is left for inspection, and removal errors are ignored.
TempDir::~TempDir() {
    if (keep_)
        return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// Gives the raw bytes of the whole file; an empty file gives an empty string, and a file that
// cannot be opened throws.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates first, so the file holds exactly bytes afterwards.
void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The byte of the two hexadecimal digits at text[at], or -1.
int HexByte(std::string_view text, std::size_t at) {
    if (at + 1 >= text.size())
        return -1;
    const int high = HexDigit(text[at]), low = HexDigit(text[at + 1]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

}  // namespace

// "%41" gives 'A'; a '%' without two hex digits after it, as in "%4G" or a trailing "%", is kept
// as it stands.
std::string DecodeValue(std::string_view value) {
    std::string bytes;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const int byte = value[i] == '%' ? HexByte(value, i + 1) : -1;
        if (byte >= 0) {
            bytes.push_back(static_cast<char>(byte));
            i += 2;
        } else {
            bytes.push_back(value[i]);
        }
    }
    return bytes;
}

// Splits at whitespace, so a value holds spaces only as %20. Each pair is split at its first '=',
// so "a=b=c" maps a to "b=c". A later duplicate name wins, and a word without '=' is skipped.
std::map<std::string, std::string> ParseFields(std::string_view line) {
    std::map<std::string, std::string> fields;
    std::istringstream in{std::string(line)};
    for (std::string pair; in >> pair;) {
        const std::size_t eq = pair.find('=');
        if (eq == std::string::npos)
            continue;
        fields[pair.substr(0, eq)] = DecodeValue(std::string_view(pair).substr(eq + 1));
    }
    return fields;
}

// "\\\\" gives one backslash and is checked first, so "\\\\x41" stays the text \x41. "\x1c" gives
// byte 0x1c, and the index moves four places in all.
std::string Unescape(std::string_view text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
            bytes.push_back('\\');
            ++i;
            continue;
        }
        const int byte = text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'x'
                             ? HexByte(text, i + 2)
                             : -1;
        if (byte >= 0) {
            bytes.push_back(static_cast<char>(byte));
            i += 3;
        } else {
            bytes.push_back(text[i]);
        }
    }
    return bytes;
}

// Port 0 lets the kernel pick a free port. The socket is then closed, so another socket may take
// the port before the caller uses it.
int UnusedLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        Fail("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(fd);
        Fail("bind 127.0.0.1:0");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

UnansweredLoopbackPort::UnansweredLoopbackPort() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0)
        Fail("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // A backlog of 0 lets one connection wait in the queue; with it there, the queue is full.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        ::listen(listener_, 0) != 0) {
        Fail("listen on 127.0.0.1:0");
    }
    port_ = ntohs(address.sin_port);
    // Both fillers stay open in fillers_ for the object's life; closing them would empty the queue
    // and let the next connection through.
    for (int i = 0; i < 2; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            Fail("socket");
        fillers_.push_back(fd);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
            errno != EINPROGRESS) {
            Fail("connect to 127.0.0.1:" + std::to_string(port_));
        }
        if (i == 0) {
            // The first one completes and fills the queue; the next ones stay unanswered.
            pollfd writable{fd, POLLOUT, 0};
            // Waits up to 5 s for the first connection to complete.
            if (::poll(&writable, 1, 5000) != 1)
                Fail("the queue of 127.0.0.1:" + std::to_string(port_) + " did not fill");
        }
    }
}

UnansweredLoopbackPort::~UnansweredLoopbackPort() {
    for (int fd : fillers_)
        ::close(fd);
    if (listener_ >= 0)
        ::close(listener_);
}

// Brings up lo, e.g. in a fresh network namespace; this needs permission to set interface flags,
// and it returns false if either ioctl fails. The flags are read first so that the other flags are
// kept.
bool LoopbackUp() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return ok;
}

// datetime is twelve digits: year, month and day give mm/dd/20yy, and the next six give hh:mm:ss.
std::string ExpectedReport(const Report& r, std::string_view datetime) {
    const std::string yy(datetime.substr(0, 2)), mm(datetime.substr(2, 2)),
        dd(datetime.substr(4, 2));
    const std::string date = mm + "/" + dd + "/20" + yy;
    const std::string time = std::string(datetime.substr(6, 2)) + ":" +
                             std::string(datetime.substr(8, 2)) + ":" +
                             std::string(datetime.substr(10, 2));
    std::string summary;
    // There are eleven columns, each followed by '|', so the summary line ends with '|'.
    for (std::string_view column :
         {std::string_view(r.code), kTerminalId, kBatch, std::string_view(r.typeCode),
          std::string_view(r.cardTypeCode), std::string_view(r.cardNumber),
          std::string_view(r.auth), std::string_view(date), std::string_view(time),
          std::string_view(r.amountDigits), std::string_view("1")}) {
        summary.append(column).push_back('|');
    }
    // Each line ends in CRLF, and the text is converted from UTF-8 to code page 1250 so that it
    // can be compared byte for byte with a result file.
    const std::vector<std::string> lines = {
        summary,
        std::string(35, '-'),
        "Stav po zpracování: " + r.status,
        "Číslo terminálu POS: " + std::string(kTerminalId),
        "Číslo dávky: " + std::string(kBatch),
        "Typ transakce: " + r.typeName,
        "Typ karty: " + r.cardName,
        "Číslo karty: " + r.cardNumber,
        "Autorizační kód: " + r.auth,
        "Datum transakce: " + date,
        "Čas transakce: " + time,
        "Částka transakce: " + r.amountText + " Kč",
    };
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return Utf8ToCp1250(text);
}

}  // namespace vendilox::e2e
