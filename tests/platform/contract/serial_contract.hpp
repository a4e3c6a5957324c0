// The serial port's contract (ISerialPort in platform/links.hpp), run against every
// implementation through its driver, with the terminal's end of the line (the driver's line).
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "driver.hpp"
#include "platform/links.hpp"

namespace vendilox::platform::contract {

// Checks what every ISerialPort implementation must share: open and close that do nothing in the
// state they ask for, writes arriving unchanged, delivery in chunks of 1 to 512 bytes, a 1024-byte
// send queue, refusal to write when closed, and a single failure report, after the close, when the
// device goes away. The fixture makes the driver, then the port, then the line for that port, and
// records each delivered chunk and each failure message through the port's handlers. Each case
// turns the loop through the driver: RunUntil waits for what should happen, RunFor shows that
// something does not.
template <class D>
class SerialContract : public testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp stops the test body from running, so a driver without a line
        // fails here instead of dereferencing null.
        ASSERT_TRUE(line) << "no line to the terminal here";
        port->SetPortName(line->PortName());
        port->SetOnDataReceived(
            [this](const char* data, std::size_t length) { chunks.emplace_back(data, length); });
        port->SetOnPortFailure([this](const std::string& error) {
            failures.push_back(error);
            // Taken at the moment of the report, to check that the port is already closed when the
            // failure is told.
            closedWhenTold = !port->IsOpen();
        });
    }
    std::string AllReceived() const {
        std::string all;
        for (const auto& chunk : chunks)
            all += chunk;
        return all;
    }
    // A write that is accepted really goes into the queue, so each call that returns false has
    // added its bytes.
    bool Refused(const std::string& bytes) {
        try {
            port->Write(bytes.data(), bytes.size());
            return false;
        } catch (const ELinkError&) {
            return true;
        }
    }

    D driver;
    std::unique_ptr<ISerialPort> port = driver.MakeSerialPort();
    // Declared after port, so the port exists when the driver makes the line for the port made
    // last.
    std::unique_ptr<typename D::TLine> line = driver.Line();
    std::vector<std::string> chunks;
    std::vector<std::string> failures;
    bool closedWhenTold = false;
};

TYPED_TEST_SUITE_P(SerialContract);

TYPED_TEST_P(SerialContract, OpenAndCloseDoNothingInTheStateTheyAskFor) {
    EXPECT_FALSE(this->port->IsOpen());
    this->port->Close();
    this->port->Open();
    EXPECT_TRUE(this->port->IsOpen());
    this->port->Open();
    EXPECT_TRUE(this->port->IsOpen());
    this->port->Close();
    EXPECT_FALSE(this->port->IsOpen());
    this->port->Close();
    EXPECT_EQ(this->port->PortName(), this->line->PortName());
}

TYPED_TEST_P(SerialContract, WritesArriveOnTheLineAsTheyAre) {
    this->port->Open();
    // The explicit length keeps the zero byte in, and the literal is split so that a hex escape
    // does not take the letters after it as more digits.
    const std::string frame(
        "\x02"
        "B1\0\x1C"
        "T00\r\n\x03",
        11);
    this->port->Write(frame.data(), frame.size());
    this->port->Write("", 0);  // a write of nothing
    this->port->Write("!", 1);
    EXPECT_TRUE(this->driver.RunUntil(
        [&] { return this->line->Received().size() >= frame.size() + 1; }, 5000));
    EXPECT_EQ(this->line->Received(), frame + "!");
}

TYPED_TEST_P(SerialContract, DeliversEveryByteInOrderInChunksOfAtMost512) {
    this->port->Open();
    const std::string response(
        "\x02"
        "ABC\0DEF\x1C"
        "\r\n\x03",
        12);
    std::string bulk;
    for (int i = 0; i < 2000; ++i)
        bulk.push_back(static_cast<char>(i % 256));
    this->line->Send(response);
    ASSERT_TRUE(
        this->driver.RunUntil([&] { return this->AllReceived().size() >= response.size(); }, 5000));
    EXPECT_EQ(this->AllReceived(), response) << "zero bytes and line ends pass unchanged";
    this->line->Send(bulk);
    ASSERT_TRUE(this->driver.RunUntil(
        [&] { return this->AllReceived().size() >= response.size() + bulk.size(); }, 5000));
    EXPECT_EQ(this->AllReceived(), response + bulk);
    for (const auto& chunk : this->chunks) {
        EXPECT_GE(chunk.size(), 1u);
        EXPECT_LE(chunk.size(), 512u);
    }
}

// The queue holds 1024 bytes; a write that does not fit is refused whole and leaves the queue as
// it was, and bytes that went out no longer count.
TYPED_TEST_P(SerialContract, SendQueueHoldsAtMost1024Bytes) {
    this->port->Open();
    const std::string first(1000, 'a');
    const std::string fits(24, 'c');
    this->port->Write(first.data(), first.size());
    // 1000 queued plus 25 is 1025, one over. The 24 that follow fill the queue to exactly 1024, so
    // even one more byte is refused.
    EXPECT_TRUE(this->Refused(std::string(25, 'b')));
    this->port->Write(fits.data(), fits.size());
    EXPECT_TRUE(this->Refused("d"));
    EXPECT_TRUE(this->Refused(std::string(2000, 'e')));

    ASSERT_TRUE(this->driver.RunUntil([&] { return this->line->Received().size() >= 1024; }, 5000));
    EXPECT_EQ(this->line->Received(), first + fits);
    // Once bytes have gone out they stop counting, so 1000 fit again; the successful Refused call
    // writes them and ends the wait.
    EXPECT_TRUE(this->driver.RunUntil([&] { return !this->Refused(first); }, 5000));
}

TYPED_TEST_P(SerialContract, WritingToAClosedPortRaises) {
    EXPECT_TRUE(this->Refused("x"));
    EXPECT_TRUE(this->Refused("")) << "also a write of nothing";
    this->port->Open();
    this->port->Close();
    EXPECT_TRUE(this->Refused("x"));
    // Gives the loop time, so that anything wrongly queued would reach the line.
    this->driver.RunFor(50);
    EXPECT_EQ(this->line->Received(), "");
}

// A device that goes away ends reception: the port is closed, then the failure is told, once.
TYPED_TEST_P(SerialContract, DeviceThatGoesAwayIsToldOnceAfterTheClose) {
    this->port->Open();
    this->line->Gone();
    ASSERT_TRUE(this->driver.RunUntil([&] { return !this->failures.empty(); }, 5000));
    // Keeps the loop turning after the first report, so that a second report would be counted.
    this->driver.RunFor(100);
    ASSERT_EQ(this->failures.size(), 1u);
    EXPECT_FALSE(this->failures[0].empty());
    EXPECT_TRUE(this->closedWhenTold);
    EXPECT_FALSE(this->port->IsOpen());
    EXPECT_TRUE(this->Refused("x"));
    // The line sent nothing, so there is nothing to deliver.
    EXPECT_TRUE(this->chunks.empty());
}

TYPED_TEST_P(SerialContract, PortClosedByTheProgramToldNoFailure) {
    this->port->Open();
    this->port->Close();
    this->line->Gone();
    // The device goes after the program has closed the port, and that must not be reported.
    this->driver.RunFor(100);
    EXPECT_TRUE(this->failures.empty());
}

// Must name every case defined with TYPED_TEST_P for this suite.
REGISTER_TYPED_TEST_SUITE_P(SerialContract, OpenAndCloseDoNothingInTheStateTheyAskFor,
                            WritesArriveOnTheLineAsTheyAre,
                            DeliversEveryByteInOrderInChunksOfAtMost512,
                            SendQueueHoldsAtMost1024Bytes, WritingToAClosedPortRaises,
                            DeviceThatGoesAwayIsToldOnceAfterTheClose,
                            PortClosedByTheProgramToldNoFailure);

}  // namespace vendilox::platform::contract
