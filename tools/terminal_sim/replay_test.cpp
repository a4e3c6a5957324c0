// The plan of a replay made from journal text: the pauses it takes and the journals it refuses.
#include "replay.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "protocol/card_mask.hpp"
#include "protocol/cp1250.hpp"
#include "protocol/frame.hpp"

namespace vendilox::sim {
namespace {

using nlohmann::json;

// A request frame: STX, 36 header bytes, then the T00 and B12345 fields behind FS separators. Its
// twelve bytes from position 13 are the date and time that SameFrame leaves out for requests.
const std::string kRequest =
    STX + std::string("B001        2612111658320000000B8FBF") + FS + "T00" + FS + "B12345" + ETX;

// One record of run "r" at a local time stamp, with milliseconds since the start when given.
std::string Record(const std::string& event, const std::string& ts, std::optional<long long> ms,
                   json fields = json::object()) {
    // Set after the caller's fields, so they override any of the same name: every record belongs
    // to run "r", the run PlanReplay picks when asked for the last one.
    fields["run"] = "r";
    fields["event"] = event;
    fields["ts"] = ts;
    if (ms)
        fields["ms"] = *ms;
    return fields.dump() + "\n";
}

std::string Start(const std::string& ts, std::optional<long long> ms, long long timeoutMs) {
    // A positive timeout_ms becomes the program's longest wait, and local-time pauses are bounded
    // at it plus 1000 ms.
    return Record("start", ts, ms, {{"settings", {{"timeout_ms", timeoutMs}}}});
}
std::string Sent(const std::string& ts, std::optional<long long> ms) {
    // The frame goes in as UTF-8 text, which PlanReplay turns back into CP1250 bytes; as the run's
    // first sent frame it becomes the plan's request, not a step.
    return Record("sent", ts, ms, {{"frame", Cp1250ToUtf8(kRequest)}});
}
std::string Received(const std::string& ts, std::optional<long long> ms,
                     const std::string& chunk = "ab") {
    return Record("received", ts, ms, {{"chunk", chunk}});
}

std::vector<long> Delays(const std::string& journal) {
    std::vector<long> delays;
    // The request is not among the steps, so the first delay is that of the first chunk after it.
    for (const ReplayStep& step : PlanReplay(journal, "").steps)
        delays.push_back(step.delay_ms);
    return delays;
}

// The night summer time begins the local clock jumps from 02:00 to 03:00: the milliseconds
// since the start say how long the terminal really took.
TEST(ReplayPauses, ComeFromTheMillisecondsSinceTheStart) {
    const std::string journal =
        Start("2026-03-29T01:59:59.000", 0, 120000) + Sent("2026-03-29T01:59:59.100", 100) +
        Received("2026-03-29T03:00:00.300", 1300) + Received("2026-03-29T03:00:02.300", 3300);
    // 1300 - 100 = 1200 and 3300 - 1300 = 2000; the local stamps alone would give 3601200 ms for
    // the first pause.
    EXPECT_EQ(Delays(journal), (std::vector<long>{1200, 2000}));
}

struct TBoundCase {
    const char* Name;
    long long TimeoutMs;
    long Bound;
};

class ReplayBoundTest : public ::testing::TestWithParam<TBoundCase> {};

// A journal written before the milliseconds were recorded: its local time stamps give the
// pauses, none longer than the program's longest wait and a second.
TEST_P(ReplayBoundTest, PausesOfAJournalWithoutMillisecondsAreBounded) {
    const std::string journal =
        Start("2026-03-29T01:59:59.000", std::nullopt, GetParam().TimeoutMs) +
        Sent("2026-03-29T01:59:59.100", std::nullopt) +
        Received("2026-03-29T03:00:00.300", std::nullopt) +
        Received("2026-03-29T03:00:00.800", std::nullopt) +
        // A clock set back: no pause, and not refused, since local time may go back.
        Received("2026-03-29T02:59:00.000", std::nullopt);
    // 03:00:00.300 less 01:59:59.100 is 3601200 ms, cut to the bound; the next chunk comes 500 ms
    // later; the third, stamped before the second, gives a negative pause raised to 0.
    EXPECT_EQ(Delays(journal), (std::vector<long>{GetParam().Bound, 500, 0}));
}

// A timeout of 30000 bounds pauses at 31000; 0 is not positive, so the 120000 ms default stands
// and the bound is 121000.
INSTANTIATE_TEST_SUITE_P(Timeouts, ReplayBoundTest,
                         ::testing::Values(TBoundCase{"RunsTimeOut", 30000, 31000},
                                           TBoundCase{"WithoutLimit", 0, 121000}),
                         [](const auto& info) { return std::string(info.param.Name); });

struct TRefusedCase {
    const char* Name;
    std::string Journal;
    std::string Message;
};

class ReplayRefusedTest : public ::testing::TestWithParam<TRefusedCase> {};

TEST_P(ReplayRefusedTest, NamesTheLine) {
    try {
        PlanReplay(GetParam().Journal, "");
        // Reached only when PlanReplay returns; an exception other than ReplayError also fails the
        // test.
        FAIL() << "planned";
    } catch (const ReplayError& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().Message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Journals, ReplayRefusedTest,
    ::testing::Values(
        TRefusedCase{"ImpossibleTimeStamp",
                     Start("2026-12-11T16:58:32.000", 0, 120000) +
                         Sent("2026-12-11T16:58:32.100", 100) +
                         Received("2026-99-99T99:99:99.999", std::nullopt),
                     "line 3: the time stamp \"2026-99-99T99:99:99.999\" is not a time of the "
                     "form YYYY-MM-DDTHH:MM:SS.mmm"},
        TRefusedCase{"TimeStampOfAnotherShape", Start("2026-12-11 16:58:32", 0, 120000),
                     "line 1: the time stamp \"2026-12-11 16:58:32\" is not a time of the form "
                     "YYYY-MM-DDTHH:MM:SS.mmm"},
        TRefusedCase{
            "MillisecondsGoingBack",
            Start("2026-12-11T16:58:32.000", 0, 120000) + Sent("2026-12-11T16:58:32.100", 100) +
                Received("2026-12-11T16:58:32.200", 200) + Received("2026-12-11T16:58:32.300", 150),
            "line 4: the record is out of order: 150 ms after the start, line 3 had 200"},
        TRefusedCase{"ChunkWithoutText",
                     Start("2026-12-11T16:58:32.000", 0, 120000) +
                         Sent("2026-12-11T16:58:32.100", 100) +
                         Record("received", "2026-12-11T16:58:32.200", 200, {{"chunk", 7}}),
                     "line 3: the record has no text \"chunk\""}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ReplayFrames, TheProgramsFrameIsComparedMaskedAsTheJournalHoldsIt) {
    const std::string invoice = "4111111111111111";
    const std::string request = STX + std::string("B001        2612111658320000000B8FBF") + FS +
                                "T00" + FS + "B12345" + FS + "I" + invoice + ETX;
    std::string later = request;
    // The later run's request carries another date and time at 13 to 24.
    later.replace(13, 12, "261211170000");
    // The recorded frame is masked and the program's is not; SameFrame masks the program's frame
    // the same way and skips the date and time, so they match.
    EXPECT_TRUE(SameFrame(MaskCardNumbers(request), later, true));
    // Compared as a response frame, the date and time count, and they differ.
    EXPECT_FALSE(SameFrame(MaskCardNumbers(request), later, false));
    // The recorded frame has an invoice field that kRequest lacks, so the bodies differ whatever
    // the date and time.
    EXPECT_FALSE(SameFrame(request, kRequest, true));
}

}  // namespace
}  // namespace vendilox::sim
