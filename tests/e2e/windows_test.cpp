// End-to-end runs that only the Windows program under Wine shows: a program folder that
// Windows-1250 cannot name.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fixture.hpp"

namespace vendilox::e2e {
namespace {

const Report kApprovedPurchase = ApprovedPurchase();

// A program folder named in letters that Windows-1250 lacks: the program finds its settings and
// writes its result by the folder's short name.
TEST_F(EndToEnd, FolderThatTheCodePageCannotNameIsUsedByItsShortName) {
    const std::string port = StartSimulator(Link::Tcp, {});
    ASSERT_FALSE(port.empty());
    const fs::path folder = Run() / "Касса";
    fs::create_directory(folder);
    InstallProgram(Program(), folder);
    // No PathToTxt: the result file goes beside the program.
    WriteSettings(Program(), folder, {.tcpPort = std::stoi(port), .withoutPathToTxt = true});
    program_ = Start(folder);
    const auto outcome = WaitForStatus("blue Transakce provedena");
    ASSERT_TRUE(outcome) << "no approval";
    Finish(Ending::ClosesItself, *outcome);
    EXPECT_EQ(program_->ExitCode(), 0);
    EXPECT_TRUE(Lines(*program_, "box").empty());
    CheckResultFile(folder, kApprovedPurchase, SimulatorOutcome());
}

}  // namespace
}  // namespace vendilox::e2e
