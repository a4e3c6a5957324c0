// The serial port's reception decisions against a model of a driver: bytes arrive, each arrival
// raises a comm event (events that come before the thread waits are kept as one, as the
// driver's event history is), and a read with the timeouts {MAXDWORD, 0, 0} returns at once with
// up to a chunk of what is held. The driver's count of waiting bytes plays no part: a USB driver
// may report it late.
#include "platform/win32/comm_reception.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/win32/serial_port.hpp"

namespace vendilox::platform::win32 {
namespace {

struct TDriver {
    std::string Held;
    bool EventPending = false;
    void Arrive(const std::string& bytes) {
        Held += bytes;
        EventPending = true;
    }
};

struct TRun {
    std::vector<std::string> Chunks;
    int EmptyReads = 0;
    int Events = 0;
};

// Runs the reception until the thread would wait for an event nobody raises; arrival(k) is
// called after the k-th chunk, for bytes that come while the thread is still reading.
template <class Arrival>
TRun Receive(TCommReception& reception, TDriver& driver, Arrival arrival) {
    TRun run;
    for (int step = 0; step < 1000; ++step) {
        if (reception.Next() == TCommReception::TStep::WaitForEvent) {
            if (!driver.EventPending)
                return run;
            driver.EventPending = false;
            ++run.Events;
            reception.EventCame();
            continue;
        }
        const std::size_t length = std::min(driver.Held.size(), Win32SerialPort::kMaxChunk);
        if (length == 0) {
            ++run.EmptyReads;
            reception.ReadEnded(0);
            if (!reception.CommEvents())
                return run;  // a timed read would wait for data here
            continue;
        }
        run.Chunks.push_back(driver.Held.substr(0, length));
        driver.Held.erase(0, length);
        reception.ReadEnded(length);
        arrival(run.Chunks.size());
    }
    ADD_FAILURE() << "the reception spins";
    return run;
}

struct TBurstCase {
    const char* Name;
    std::size_t Bytes;
    std::vector<std::size_t> Chunks;
};

class CommReceptionBurstTest : public ::testing::TestWithParam<TBurstCase> {};

// One event, and everything the driver holds is read before the next wait, a chunk at a time:
// the frame's last bytes never wait for another event.
TEST_P(CommReceptionBurstTest, EveryByteIsReadAfterOneEventThenItWaits) {
    std::string bytes;
    for (std::size_t i = 0; i < GetParam().Bytes; ++i)
        bytes.push_back(static_cast<char>(i % 251));
    TCommReception reception(true);
    TDriver driver;
    driver.Arrive(bytes);
    const TRun run = Receive(reception, driver, [](std::size_t) {});
    std::vector<std::size_t> sizes;
    std::string all;
    for (const std::string& chunk : run.Chunks) {
        sizes.push_back(chunk.size());
        all += chunk;
    }
    EXPECT_EQ(sizes, GetParam().Chunks);
    EXPECT_EQ(all, bytes);
    EXPECT_EQ(run.Events, 1);
    EXPECT_EQ(run.EmptyReads, 1) << "one read that returns nothing ends the drain";
    EXPECT_EQ(reception.Next(), TCommReception::TStep::WaitForEvent);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, CommReceptionBurstTest,
    ::testing::Values(TBurstCase{"OneByte", 1, {1}},
                      // A response of a few dozen bytes, for which the count may come late.
                      TBurstCase{"Frame", 38, {38}}, TBurstCase{"OneChunk", 512, {512}},
                      TBurstCase{"MoreThanTwoChunks", 1300, {512, 512, 276}}),
    [](const auto& info) { return std::string(info.param.Name); });

// Bytes that come while the thread reads are taken in the same drain; their event, already
// served, costs one more empty read, and the thread waits again.
TEST(CommReceptionTest, BytesArrivingWhileReadingAreTakenAndTheirEventCostsOneEmptyRead) {
    TCommReception reception(true);
    TDriver driver;
    driver.Arrive(
        "\x02"
        "B001");
    const TRun run = Receive(reception, driver, [&](std::size_t chunks) {
        if (chunks == 1)
            driver.Arrive("rest\x03");
    });
    EXPECT_EQ(run.Chunks, (std::vector<std::string>{"\x02"
                                                    "B001",
                                                    "rest\x03"}));
    EXPECT_EQ(run.Events, 2);
    EXPECT_EQ(run.EmptyReads, 2);
    EXPECT_EQ(reception.Next(), TCommReception::TStep::WaitForEvent);
}

// A driver without comm events is read with reads that wait for data, for good; the switch
// asks for the timeouts to be changed once.
TEST(CommReceptionTest, WithoutCommEventsEveryStepIsARead) {
    TCommReception reception(true);
    EXPECT_EQ(reception.Next(), TCommReception::TStep::WaitForEvent);
    EXPECT_TRUE(reception.NoCommEvents());
    EXPECT_FALSE(reception.NoCommEvents());
    EXPECT_FALSE(reception.CommEvents());
    for (std::size_t length : {5u, 0u, 512u}) {
        EXPECT_EQ(reception.Next(), TCommReception::TStep::Read);
        reception.ReadEnded(length);
    }
    EXPECT_EQ(reception.Next(), TCommReception::TStep::Read);

    TCommReception none(false);
    EXPECT_EQ(none.Next(), TCommReception::TStep::Read);
    EXPECT_FALSE(none.NoCommEvents());
}

}  // namespace
}  // namespace vendilox::platform::win32
