// End-to-end under Wine: the Windows terminal simulator, as an integrator runs it on a Windows
// machine beside the POS, serves one approved purchase over TCP on 127.0.0.1 to the Windows
// program and to the Linux program, and over a pair of COM ports to the Windows program, with the
// same lines and the same result file as the Linux simulator; and both Windows executables answer
// --version as on Linux.
//
// Each case has a Wine prefix of its own (a hard-link clone of one template, with a server of its
// own) and, like every end-to-end case, a network namespace of its own (main.cpp), so that its
// port and the Linux program's guard meet no other case.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "rig.hpp"
#include "protocol/cp1250.hpp"

namespace vendilox::e2e {
namespace {

using namespace vendilox::rig;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Upper bounds of the waits, far above what the programs' timers need; Wine adds a few hundred
// milliseconds to a start.
constexpr auto kPrefixBound = 60s;  // a clone of the template
constexpr auto kStartBound = 15s;   // the simulator's first line, the version's line
constexpr auto kRunBound = 40s;     // a purchase from the start to the program's end, which
                                    // closes itself 4 s after the approval

const Report kApprovedPurchase{"000",   "Transakce provedena",
                               "00",    "nákup na terminálu",
                               "0",     std::string(kCard),
                               "Visa",  std::string(kCardAuth),
                               "12345", "123,45"};

// The path of a file of this machine as a program under Wine names it: drive Z: is the root.
std::string WindowsPath(const fs::path& path) {
    std::string text = "Z:" + path.string();
    for (char& c : text) {
        if (c == '/')
            c = '\\';
    }
    return text;
}

// Whether a program under Wine has ended; a Wine process it started may keep its output open.
bool Exited(const Process& p) {
    return p.ExitCode().has_value();
}

std::set<std::string> FilesIn(const fs::path& dir) {
    std::set<std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir))
        files.insert(entry.path().filename().string());
    return files;
}

// A pair of COM ports connected to each other, as a null-modem driver makes them on a till: two
// pseudo-terminals in raw mode, the prefix's ports mapped to them as Wine maps serial ports to
// devices, and a thread that passes every byte from one to the other.
class NullModem {
  public:
    NullModem(const fs::path& prefix, const std::string& a, const std::string& b) {
        for (int i = 0; i < 2; ++i) {
            char name[128];
            termios raw{};
            cfmakeraw(&raw);
            if (::openpty(&master_[i], &slave_[i], name, &raw, nullptr) != 0)
                return;
            fs::create_symlink(name, prefix / "dosdevices" / (i == 0 ? a : b));
        }
        ready_ = true;
        relay_ = std::thread([this] { Relay(); });
    }
    ~NullModem() {
        stop_ = true;
        if (relay_.joinable())
            relay_.join();
        for (int fd : {master_[0], master_[1], slave_[0], slave_[1]}) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    NullModem(const NullModem&) = delete;
    NullModem& operator=(const NullModem&) = delete;
    bool Ready() const { return ready_; }

  private:
    void Relay() {
        while (!stop_) {
            pollfd fds[2] = {{master_[0], POLLIN, 0}, {master_[1], POLLIN, 0}};
            if (::poll(fds, 2, 100) <= 0)
                continue;
            for (int i = 0; i < 2; ++i) {
                if (!(fds[i].revents & POLLIN))
                    continue;
                char buffer[4096];
                const ssize_t n = ::read(master_[i], buffer, sizeof buffer);
                for (ssize_t done = 0; n > 0 && done < n;) {
                    const ssize_t w = ::write(master_[1 - i], buffer + done, n - done);
                    if (w <= 0)
                        break;
                    done += w;
                }
            }
        }
    }

    // The slave sides stay open here too, so that a side that no program has open holds its
    // bytes instead of failing the relay's reads.
    int master_[2] = {-1, -1}, slave_[2] = {-1, -1};
    bool ready_ = false;
    std::atomic<bool> stop_{false};
    std::thread relay_;
};

class WindowsSimulator : public testing::Test {
  protected:
    void SetUp() override {
        run_ = dir_.Path() / "run";
        prefix_ = dir_.Path() / "prefix";
        fs::create_directory(run_);
        Process clone({VENDILOX_WINE_PREFIX, "clone", VENDILOX_WINE_TEMPLATE, prefix_.string()}, {},
                      fs::temp_directory_path());
        ASSERT_TRUE(Pump({&clone}, Clock::now() + kPrefixBound, [&] { return Exited(clone); }) &&
                    clone.ExitCode() == 0)
            << "no Wine prefix: " << clone.ErrText();
    }

    void TearDown() override {
        // Ends the prefix's server and whatever still runs in it.
        Process stop({VENDILOX_WINE_PREFIX, "stop", prefix_.string()}, {},
                     fs::temp_directory_path());
        Pump({&stop}, Clock::now() + kStartBound, [&] { return Exited(stop); });
        if (!HasFailure())
            return;
        dir_.Keep();
        std::string out;
        if (sim_) {
            for (const Line& line : sim_->Out())
                out += line.text + "\n";
        }
        ADD_FAILURE() << "run directory kept: " << dir_.Path() << "\nprogram's standard error:\n"
                      << (program_ ? program_->ErrText() : "") << "simulator's output:\n"
                      << out << (sim_ ? sim_->ErrText() : "");
    }

    std::vector<std::string> WineEnvironment() const {
        return {"WINEPREFIX=" + prefix_.string(), "WINEDEBUG=-all", "VENDILOX_UNATTENDED=1"};
    }

    std::unique_ptr<Process> UnderWine(const fs::path& exe, std::vector<std::string> args) const {
        args.insert(args.begin(), {VENDILOX_WINE64, exe.string()});
        return std::make_unique<Process>(args, WineEnvironment(), run_);
    }

    // The Windows simulator for one transaction; returns the rest of its first line: the TCP
    // port, or the COM port.
    std::string StartSimulator(const std::vector<std::string>& link) {
        std::vector<std::string> args = link;
        args.insert(args.end(), {"--count", "1"});
        sim_ = UnderWine(VENDILOX_WINDOWS_SIM, args);
        const std::string prefix = link[0] == "--listen" ? "listening 127.0.0.1:" : "serial ";
        Pump({sim_.get()}, Clock::now() + kStartBound,
             [&] { return !sim_->Out().empty() || Exited(*sim_); });
        if (sim_->Out().empty() || sim_->Out()[0].text.rfind(prefix, 0) != 0) {
            ADD_FAILURE() << "the simulator did not start: " << sim_->ErrText();
            return {};
        }
        return sim_->Out()[0].text.substr(prefix.size());
    }

    // The simulator's transaction line, once it has ended by itself after the program.
    std::map<std::string, std::string> SimulatorOutcome() {
        const bool ended = Pump({sim_.get()}, Clock::now() + kStartBound,
                                [&] { return Exited(*sim_) && sim_->Out().size() >= 2; });
        EXPECT_TRUE(ended) << "the simulator did not end after the program";
        EXPECT_EQ(sim_->ExitCode(), 0);
        const auto& out = sim_->Out();
        EXPECT_EQ(out.size(), 2u) << "the terminal saw other than one transaction";
        return out.size() < 2 ? std::map<std::string, std::string>{} : ParseFields(out[1].text);
    }

    TempDir dir_;
    fs::path run_, prefix_;
    std::unique_ptr<Process> sim_, program_;
};

struct ProgramCase {
    const char* name;
    bool windows;  // the Windows program under Wine, or the Linux program
    bool com;      // over a pair of COM ports instead of TCP
};

void PrintTo(const ProgramCase& c, std::ostream* os) {
    *os << c.name;
}

class ServesAPurchase : public WindowsSimulator, public testing::WithParamInterface<ProgramCase> {};

TEST_P(ServesAPurchase, Approved) {
    const ProgramCase& c = GetParam();
    std::unique_ptr<NullModem> modem;
    std::string port;
    if (c.com) {
        modem = std::make_unique<NullModem>(prefix_, "com21", "com22");
        ASSERT_TRUE(modem->Ready()) << "no pseudo-terminals";
        port = StartSimulator({"--port", "COM22"});
        ASSERT_EQ(port, "COM22");
    } else {
        port = StartSimulator({"--listen", "127.0.0.1:0"});
        ASSERT_FALSE(port.empty());
    }

    // The settings file as each system's program has it beside itself; the host is always the
    // loopback.
    const std::string exeName = c.windows ? "vendilox_ecr.exe" : "vendilox_ecr";
    fs::copy_file(c.windows ? VENDILOX_WINDOWS_EXE : VENDILOX_ECR, run_ / exeName);
    const std::string path = c.windows ? WindowsPath(run_) + "\\" : run_.string() + "/";
    WriteFile(run_ / "vendilox_ecr.ini",
              Utf8ToCp1250("[Settings]\r\nConnectionType=" + std::string(c.com ? "Serial" : "TCP") +
                           "\r\nPort=COM21\r\nPathToTxt=" + path +
                           "\r\nTimeout=120\r\nCRC_check=0\r\nDebug=0\r\n[TCP]\r\nHost=127.0.0.1"
                           "\r\nPort=" +
                           (c.com ? "2050" : port) + "\r\n"));
    const std::vector<std::string> params = {"0", "12345", "AB12CD34"};
    if (c.windows) {
        program_ = UnderWine(run_ / exeName, params);
    } else {
        std::vector<std::string> argv = {(run_ / exeName).string()};
        argv.insert(argv.end(), params.begin(), params.end());
        program_ = std::make_unique<Process>(
            argv, std::vector<std::string>{"QT_QPA_PLATFORM=offscreen", "VENDILOX_UNATTENDED=1"},
            run_);
    }
    ASSERT_TRUE(Pump({program_.get(), sim_.get()}, Clock::now() + kRunBound, [&] {
        return Exited(*program_);
    })) << "the approved purchase did not close by itself";
    EXPECT_EQ(program_->ExitCode(), 0);

    const auto seen = SimulatorOutcome();
    const std::map<std::string, std::string> expected = {{"link", c.com ? "serial" : "tcp"},
                                                         {"request", "ok"},
                                                         {"type", "00"},
                                                         {"amount", "12345"},
                                                         {"answer", "approve"},
                                                         {"code", "000"},
                                                         {"reply", "confirm"},
                                                         {"end", "reply"},
                                                         {"req_body",
                                                          "\x1CT00\x1C"
                                                          "B12345"}};
    for (const auto& [key, value] : expected) {
        const auto it = seen.find(key);
        ASSERT_NE(it, seen.end()) << key;
        EXPECT_EQ(it->second, value) << key;
    }
    const auto reply = seen.find("reply_bytes");
    ASSERT_TRUE(reply != seen.end() && reply->second.size() == 38) << "no confirmation";
    ASSERT_TRUE(fs::exists(run_ / "vendilox.txt")) << "no result file";
    EXPECT_EQ(ReadFile(run_ / "vendilox.txt"),
              ExpectedReport(kApprovedPurchase, reply->second.substr(13, 12)));

    // The journal's start record names the version that ran, for support reading a till's
    // journal.
    std::string journal;
    for (const fs::directory_entry& entry : fs::directory_iterator(run_ / "journal"))
        journal += ReadFile(entry.path());
    std::istringstream lines(journal);
    std::string record;
    while (std::getline(lines, record) && record.find("\"event\":\"start\"") == std::string::npos) {
    }
    EXPECT_NE(record.find("\"version\":\"" VENDILOX_PROJECT_VERSION "\""), std::string::npos)
        << journal;
}

INSTANTIATE_TEST_SUITE_P(Programs, ServesAPurchase,
                         testing::Values(ProgramCase{"WindowsProgramOverTcp", true, false},
                                         ProgramCase{"LinuxProgramOverTcp", false, false},
                                         ProgramCase{"WindowsProgramOverComPorts", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct VersionCase {
    const char* name;
    const char* exe;
    const char* line;
};

void PrintTo(const VersionCase& c, std::ostream* os) {
    *os << c.name;
}

class Version : public WindowsSimulator, public testing::WithParamInterface<VersionCase> {};

// One line on standard output, LF alone after it as on Linux, exit code 0, and no file beside
// the executable: a program of the window subsystem writes it to the handle its caller gave.
TEST_P(Version, PrintsOneLineAndTouchesNothing) {
    const VersionCase& c = GetParam();
    const fs::path exe = run_ / fs::path(c.exe).filename();
    fs::copy_file(c.exe, exe);
    const auto p = UnderWine(exe, {"--version"});
    ASSERT_TRUE(Pump({p.get()}, Clock::now() + kStartBound,
                     [&] { return Exited(*p) && !p->Out().empty(); }))
        << "no line, or still running: " << p->ErrText();
    EXPECT_EQ(p->ExitCode(), 0);
    std::vector<std::string> out;
    for (const Line& line : p->Out())
        out.push_back(line.text);
    EXPECT_EQ(out, std::vector<std::string>{c.line});
    EXPECT_EQ(FilesIn(run_), std::set<std::string>{exe.filename().string()});
}

INSTANTIATE_TEST_SUITE_P(Executables, Version,
                         testing::Values(VersionCase{"Program", VENDILOX_WINDOWS_EXE,
                                                     "vendilox_ecr " VENDILOX_PROJECT_VERSION},
                                         VersionCase{
                                             "Simulator", VENDILOX_WINDOWS_SIM,
                                             "vendilox-terminal-sim " VENDILOX_PROJECT_VERSION}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vendilox::e2e
