// End-to-end: "--version" of the program and of the simulator, as a till's script or a packager
// asks it: one line on standard output, exit code 0, and nothing touched. The program's directory
// holds the executable alone, so the settings file that any run writes at its start would show;
// and the question is answered while another instance holds the single-instance guard, which a
// run would respect. Built for the Linux executables, or for the Windows ones under Wine
// (VENDILOX_E2E_UNDER_WINE), where a program of the window subsystem writes the line to the
// handle its caller gave, LF alone after it as on Linux.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "rig.hpp"

namespace vendilox::e2e {
namespace {

using namespace vendilox::rig;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

#if VENDILOX_E2E_UNDER_WINE
inline constexpr bool kUnderWine = true;
#else
inline constexpr bool kUnderWine = false;
#endif

// Far above what printing one line takes, also with Wine's start; a query that waits for
// anything fails here.
constexpr auto kBound = kUnderWine ? 15s : 10s;
constexpr auto kPrefixBound = 60s;  // a clone of the Wine template

// The guard of a running instance: the abstract socket the program binds, named as the program
// names it.
class HeldGuard {
  public:
    HeldGuard() {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string name = "vendilox_ecr";
        std::memcpy(address.sun_path + 1, name.data(), name.size());
        const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        held_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), size) == 0;
    }
    ~HeldGuard() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    HeldGuard(const HeldGuard&) = delete;
    HeldGuard& operator=(const HeldGuard&) = delete;
    bool Held() const { return held_; }

  private:
    int fd_ = -1;
    bool held_ = false;
};

struct Case {
    const char* name;
    const char* executable;  // copied into the empty directory it runs in
    const char* line;        // what it prints, without the line end
    bool guardHeld = false;  // the Linux program's guard, held as a running instance holds it
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class Version : public testing::TestWithParam<Case> {};

TEST_P(Version, PrintsOneLineAndTouchesNothing) {
    const Case& c = GetParam();
    TempDir wine;
    std::optional<WinePrefix> prefix;
    Target target{c.executable};
#if VENDILOX_E2E_UNDER_WINE
    prefix.emplace(VENDILOX_WINE_PREFIX, VENDILOX_WINE_TEMPLATE, wine.Path() / "prefix",
                   kPrefixBound);
    ASSERT_TRUE(prefix->Ready()) << "no Wine prefix: " << prefix->Errors();
    target = Target{c.executable, VENDILOX_WINE64, prefix->Path()};
#endif
    const RunDir dir(target);
    std::optional<HeldGuard> guard;
    if (c.guardHeld) {
        guard.emplace();
        ASSERT_TRUE(guard->Held()) << "the guard could not be taken for the test";
    }

    // On Linux without the unattended run's environment (an offscreen toolkit), so that a
    // toolkit or a window made before the answer would show as it would on a till; Wine needs
    // its prefix.
    const auto p = std::make_unique<Process>(
        target.CommandLine(dir.Program(), {"--version"}),
        kUnderWine ? target.Environment() : std::vector<std::string>{}, dir.Path());
    ASSERT_TRUE(Pump({p.get()}, Clock::now() + kBound,
                     [&] { return target.Ended(*p) && !p->Out().empty(); }))
        << "no line, or still running after " << kBound.count() << " s: " << p->ErrText();
    EXPECT_EQ(p->ExitCode(), 0);
    std::vector<std::string> out;
    for (const Line& line : p->Out())
        out.push_back(line.text);
    EXPECT_EQ(out, std::vector<std::string>{c.line});
    if (!kUnderWine) {
        EXPECT_EQ(p->ErrText(), "");
    }

    std::set<std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.Path()))
        files.insert(entry.path().filename().string());
    EXPECT_EQ(files, std::set<std::string>{target.ExeName()});
}

#if VENDILOX_E2E_UNDER_WINE
const Case kCases[] = {
    {"Program", VENDILOX_WINDOWS_EXE, "vendilox_ecr " VENDILOX_PROJECT_VERSION},
    {"Simulator", VENDILOX_WINDOWS_SIM, "vendilox-terminal-sim " VENDILOX_PROJECT_VERSION},
};
#else
const Case kCases[] = {
    {"Program", VENDILOX_ECR, "vendilox_ecr " VENDILOX_PROJECT_VERSION},
    {"ProgramWhileAnotherInstanceRuns", VENDILOX_ECR, "vendilox_ecr " VENDILOX_PROJECT_VERSION,
     true},
    {"Simulator", VENDILOX_TERMINAL_SIM, "vendilox-terminal-sim " VENDILOX_PROJECT_VERSION},
};
#endif

INSTANTIATE_TEST_SUITE_P(Executables, Version, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vendilox::e2e
