// The real program under valgrind's memcheck: an approved transaction and a refused
// connection, with no memory error and no definite leak. Valgrind slows the program down many
// times; its timers still run in real time, so the bounds here leave it room.
#include <gtest/gtest.h>

#include <unistd.h>

#include "run.hpp"

namespace vendilox::reliability {
namespace {

// Each run is pumped for at most this long; a run still going then fails its ASSERT instead of
// hanging the test.
constexpr auto kBound = 120s;
// The second parameter matches ApprovedPurchase's amount digits 12345, which the report shows as
// 123,45.
const std::vector<std::string> kPurchase = {"0", "12345", "AB12CD34"};

class Memcheck : public testing::Test {
  protected:
    void SetUp() override {
#ifdef VENDILOX_PROGRAM_SANITIZED
        GTEST_SKIP() << "the program is built with the sanitizers, which check its memory "
                        "themselves and cannot run under valgrind";
#endif
        // An empty path means valgrind was not found; it is checked first, so access never sees an
        // empty path.
        if (std::string_view(VENDILOX_VALGRIND).empty() || ::access(VENDILOX_VALGRIND, X_OK) != 0)
            GTEST_SKIP() << "valgrind is not installed (scripts/setup installs it)";
    }

    void TearDown() override {
        // Only when something failed after the program started: Keep leaves the run directory in
        // place, and the program's standard error carries valgrind's report.
        if (HasFailure() && program_) {
            dir_.Keep();
            ADD_FAILURE() << "run directory kept: " << dir_.Path() << "\n" << program_->ErrText();
        }
    }

    void Start() {
        // With --error-exitcode=99, errors replace the program's own exit code, and
        // --errors-for-leak-kinds=definite makes only definite leaks count as errors.
        program_ = dir_.Start(
            kPurchase, {VENDILOX_VALGRIND, "--error-exitcode=99", "--leak-check=full",
                        "--errors-for-leak-kinds=definite",
                        "--suppressions=" VENDILOX_VALGRIND_SUPPRESSIONS, "--num-callers=30"});
    }

    // Valgrind's summary of the run; its exit code 99 would stand for errors it found.
    void ExpectClean(int exitCode) {
        EXPECT_EQ(program_->ExitCode(), exitCode) << "99 means memcheck found errors";
        // Stays false when no summary line appears, which catches a program that did not really
        // run under valgrind.
        bool summary = false;
        for (const Line& line : program_->Err()) {
            if (line.text.find("ERROR SUMMARY:") != std::string::npos) {
                summary = true;
                EXPECT_NE(line.text.find("ERROR SUMMARY: 0 errors"), std::string::npos)
                    << line.text;
            }
            // The two positions are equal only when neither text is present (npos both) or the
            // count is zero: for "definitely lost: 48 bytes" the first find succeeds and the
            // second gives npos.
            EXPECT_EQ(line.text.find("definitely lost: "), line.text.find("definitely lost: 0 "))
                << line.text;
        }
        EXPECT_TRUE(summary) << "no valgrind summary";
    }

    RunDir dir_;
    std::unique_ptr<Process> program_;
};

TEST_F(Memcheck, ApprovedTransaction) {
    const Simulator started = StartSimulator(VENDILOX_TERMINAL_SIM, SimulatorLink::Tcp,
                                             {"--reply-timeout", "60000"}, dir_.Path(), 10s);
    // An empty address means the simulator did not start; over TCP the address is the port's
    // digits, which stoi reads.
    ASSERT_FALSE(started.address.empty()) << started.process->ErrText();
    Process& sim = *started.process;
    dir_.WriteSettings({.tcpPort = std::stoi(started.address)});
    Start();
    ASSERT_TRUE(Pump({program_.get(), &sim}, Clock::now() + kBound, [&] {
        return program_->Finished();
    })) << "the run did not end";
    ExpectClean(0);
    EXPECT_EQ(LastStatus(*program_), "blue Transakce provedena");
    // The simulator's ending is awaited before its output is read; two lines are expected, the
    // second holding the transaction's fields.
    Pump({&sim}, Clock::now() + 10s, [&] { return sim.Finished(); });
    ASSERT_EQ(sim.Out().size(), 2u);
    const std::string reply = ParseFields(sim.Out()[1].text)["reply_bytes"];
    // The 12 characters from offset 13 of the reply are what ExpectedReport takes as the
    // "yymmddhhnnss" date and time.
    ASSERT_EQ(reply.size(), 38u);
    EXPECT_EQ(ReadFile(dir_.ResultFile()),
              ExpectedReport(ApprovedPurchase(), reply.substr(13, 12)));
}

TEST_F(Memcheck, RefusedConnection) {
    // Nothing listens on the port, so the program's connect is refused.
    dir_.WriteSettings({.tcpPort = UnusedLoopbackPort()});
    Start();
    ASSERT_TRUE(Pump({program_.get()}, Clock::now() + kBound, [&] { return program_->Finished(); }))
        << "the run did not end";
    // The program itself ends with 1 here; under valgrind that code passes through unless memcheck
    // found errors.
    ExpectClean(1);
    EXPECT_EQ(LastStatus(*program_), "blue Nelze navázat spojení");
    // A refused connection must leave the result file reading as empty.
    EXPECT_EQ(ReadFile(dir_.ResultFile()), "");
}

}  // namespace
}  // namespace vendilox::reliability
