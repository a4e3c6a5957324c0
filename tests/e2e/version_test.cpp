// End-to-end: "--version" of the program and of the simulator, as a till's script or a packager
// asks it: one line on standard output, exit code 0, and nothing touched. The program's directory
// holds the executable alone, so the settings file that any run writes at its start would show;
// and the question is answered while another instance holds the single-instance guard, which a
// run would respect.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "rig.hpp"

namespace vendilox::e2e {
namespace {

using namespace vendilox::rig;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Far above what printing one line takes; a query that waits for anything fails here.
constexpr auto kBound = 10s;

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
    bool guardHeld = false;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class Version : public testing::TestWithParam<Case> {};

TEST_P(Version, PrintsOneLineAndTouchesNothing) {
    const Case& c = GetParam();
    TempDir dir;
    const fs::path exe = dir.Path() / fs::path(c.executable).filename();
    fs::copy_file(c.executable, exe);
    std::optional<HeldGuard> guard;
    if (c.guardHeld) {
        guard.emplace();
        ASSERT_TRUE(guard->Held()) << "the guard could not be taken for the test";
    }

    Process p({exe.string(), "--version"}, {}, dir.Path());
    ASSERT_TRUE(Pump({&p}, Clock::now() + kBound, [&] { return p.Finished(); }))
        << "still running after " << kBound.count() << " s";
    EXPECT_EQ(p.ExitCode(), 0);
    std::vector<std::string> out;
    for (const Line& line : p.Out())
        out.push_back(line.text);
    EXPECT_EQ(out, std::vector<std::string>{c.line});
    EXPECT_EQ(p.ErrText(), "");

    std::set<std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.Path()))
        files.insert(entry.path().filename().string());
    EXPECT_EQ(files, std::set<std::string>{exe.filename().string()});
}

INSTANTIATE_TEST_SUITE_P(Executables, Version,
                         testing::Values(Case{"Program", VENDILOX_ECR,
                                              "vendilox_ecr " VENDILOX_PROJECT_VERSION},
                                         Case{"ProgramWhileAnotherInstanceRuns", VENDILOX_ECR,
                                              "vendilox_ecr " VENDILOX_PROJECT_VERSION, true},
                                         Case{"Simulator", VENDILOX_TERMINAL_SIM,
                                              "vendilox-terminal-sim " VENDILOX_PROJECT_VERSION}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vendilox::e2e
