// End-to-end under Wine: the Windows terminal simulator, as an integrator runs it on a Windows
// machine beside the POS, serves one approved purchase over TCP on 127.0.0.1 to the Windows
// program and to the Linux program, and over a pair of COM ports to the Windows program, with the
// same lines and the same result file as the Linux simulator. (Both Windows executables'
// --version: version_test.cpp, built for Wine.)
//
// Each case has a Wine prefix of its own (a hard-link clone of one template, with a server of its
// own) and, like every end-to-end case, a network namespace of its own (the rig's test main), so
// that its port and the Linux program's guard meet no other case.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "rig.hpp"

namespace vendilox::e2e {
namespace {

using namespace vendilox::rig;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Upper bounds of the waits, far above what the programs' timers need; Wine adds a few hundred
// milliseconds to a start.
constexpr auto kPrefixBound = 60s;  // a clone of the template
constexpr auto kStartBound = 15s;   // the simulator's first line
constexpr auto kRunBound = 40s;     // a purchase from the start to the program's end, which
                                    // closes itself 4 s after the approval

// The COM ports of the null modem: the program's and the simulator's end.
constexpr int kProgramCom = 21, kSimulatorCom = 22;

const Report kApprovedPurchase = ApprovedPurchase();

class WindowsSimulator : public testing::Test {
  protected:
    void SetUp() override {
        prefix_.emplace(VENDILOX_WINE_PREFIX, VENDILOX_WINE_TEMPLATE, dir_.Path() / "prefix",
                        kPrefixBound);
        ASSERT_TRUE(prefix_->Ready()) << "no Wine prefix: " << prefix_->Errors();
    }

    void TearDown() override {
        // Ends the prefix's server and whatever still runs in it.
        prefix_.reset();
        if (!HasFailure())
            return;
        dir_.Keep();
        if (run_)
            run_->Keep();
        std::string out;
        if (sim_) {
            for (const Line& line : sim_->Out())
                out += line.text + "\n";
        }
        ADD_FAILURE() << "prefix kept: " << dir_.Path()
                      << (run_ ? "\nrun directory kept: " + run_->Path().string() : "")
                      << "\nprogram's standard error:\n"
                      << (program_ ? program_->ErrText() : "") << "simulator's output:\n"
                      << out << (sim_ ? sim_->ErrText() : "");
    }

    Target Windows(const fs::path& exe) const {
        return Target{exe, VENDILOX_WINE64, prefix_->Path()};
    }

    // The Windows simulator for one transaction; returns the rest of its first line: the TCP
    // port, or the COM port.
    std::string StartSimulator(SimulatorLink link, const std::vector<std::string>& options) {
        Simulator sim = rig::StartSimulator(Windows(VENDILOX_WINDOWS_SIM), link, options,
                                            dir_.Path(), kStartBound);
        sim_ = std::move(sim.process);
        if (sim.address.empty())
            ADD_FAILURE() << "the simulator did not start: " << sim_->ErrText();
        return sim.address;
    }

    // The simulator's transaction line, once it has ended by itself after the program.
    std::map<std::string, std::string> SimulatorOutcome() {
        const bool ended = Pump({sim_.get()}, Clock::now() + kStartBound, [&] {
            return sim_->ExitCode().has_value() && sim_->Out().size() >= 2;
        });
        EXPECT_TRUE(ended) << "the simulator did not end after the program";
        EXPECT_EQ(sim_->ExitCode(), 0);
        const auto& out = sim_->Out();
        EXPECT_EQ(out.size(), 2u) << "the terminal saw other than one transaction";
        return out.size() < 2 ? std::map<std::string, std::string>{} : ParseFields(out[1].text);
    }

    TempDir dir_;
    std::optional<WinePrefix> prefix_;
    std::optional<RunDir> run_;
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
    std::optional<NullModem> modem;
    Settings settings{.tcp = !c.com};
    if (c.com) {
        modem.emplace();
        ASSERT_TRUE(modem->Ready()) << "no pseudo-terminals";
        prefix_->MapComPort(kProgramCom, modem->Device(0));
        prefix_->MapComPort(kSimulatorCom, modem->Device(1));
        const std::string simulatorPort = "COM" + std::to_string(kSimulatorCom);
        ASSERT_EQ(StartSimulator(SimulatorLink::Port, {"--port", simulatorPort}), simulatorPort);
        settings.serialPort = "COM" + std::to_string(kProgramCom);
    } else {
        const std::string port = StartSimulator(SimulatorLink::Tcp, {});
        ASSERT_FALSE(port.empty());
        settings.tcpPort = std::stoi(port);
    }

    const Target target = c.windows ? Windows(VENDILOX_WINDOWS_EXE) : Target{VENDILOX_ECR};
    run_.emplace(target);
    run_->WriteSettings(settings);
    program_ = run_->Start({"0", "12345", "AB12CD34"});
    ASSERT_TRUE(Pump({program_.get(), sim_.get()}, Clock::now() + kRunBound, [&] {
        return program_->ExitCode().has_value();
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
    ASSERT_TRUE(fs::exists(run_->ResultFile())) << "no result file";
    EXPECT_EQ(ReadFile(run_->ResultFile()),
              ExpectedReport(kApprovedPurchase, reply->second.substr(13, 12)));

    // The journal's start record names the version that ran, for support reading a till's
    // journal.
    std::string journal;
    for (const fs::directory_entry& entry : fs::directory_iterator(run_->Path() / "journal"))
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

}  // namespace
}  // namespace vendilox::e2e
