// The Linux serial link against a real pseudo-terminal pair, where it differs from the other
// implementations (the rest is the contract suite's): the test holds the master side, the port
// opens the slave device.
#include "platform/linux/serial_port.hpp"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include <string>
#include <vector>

#include "pseudo_terminal.hpp"
#include "support.hpp"

namespace vendilox::platform::qt {
namespace {

using test::PseudoTerminal;
using test::RunLoopFor;
using test::WaitUntil;

class QtSerialPortTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(pty.SlavePath().empty()) << "no pseudo-terminal";
        port.SetPortName(pty.SlavePath());
        port.SetOnDataReceived(
            [this](const char* data, std::size_t length) { chunks.emplace_back(data, length); });
    }
    std::string AllReceived() const {
        std::string all;
        for (const auto& chunk : chunks)
            all += chunk;
        return all;
    }

    PseudoTerminal pty;
    test::RecordingApplication app;
    QtSerialPort port{app};
    std::vector<std::string> chunks;
};

TEST_F(QtSerialPortTest, OpensAPseudoTerminalThatHasNoModemLines) {
    EXPECT_EQ(port.PortName(), pty.SlavePath());
    port.Open();
    EXPECT_TRUE(port.IsOpen());
    port.Close();
    EXPECT_FALSE(port.IsOpen());
    port.Close();  // closing a closed port does nothing
}

// The tail of an answer that came after an earlier run had closed the port waits in the line;
// the port drops it when it opens, so that the run hears only what follows its own request.
TEST_F(QtSerialPortTest, BytesOnTheLineBeforeTheOpenAreDropped) {
    ASSERT_TRUE(pty.MakeRaw());
    pty.Send("\x02stale approval\x03");
    RunLoopFor(50);
    port.Open();
    RunLoopFor(100);
    EXPECT_TRUE(chunks.empty()) << AllReceived();
    pty.Send("fresh");
    ASSERT_TRUE(WaitUntil([&] { return AllReceived().size() >= 5; }));
    EXPECT_EQ(AllReceived(), "fresh");
}

TEST_F(QtSerialPortTest, NextChunkWaitsForTheHandlerEvenAcrossANestedLoop) {
    int depth = 0;
    int deepest = 0;
    port.SetOnDataReceived([&](const char* data, std::size_t length) {
        ++depth;
        deepest = std::max(deepest, depth);
        chunks.emplace_back(data, length);
        if (chunks.size() == 1) {
            // A message box in the handler: more bytes arrive while its loop runs.
            pty.Send("second");
            QEventLoop nested;
            QTimer::singleShot(50, &nested, &QEventLoop::quit);
            nested.exec();
        }
        --depth;
    });
    port.Open();
    pty.Send("first");
    ASSERT_TRUE(WaitUntil([&] { return AllReceived() == "firstsecond"; }));
    EXPECT_EQ(deepest, 1);
}

TEST_F(QtSerialPortTest, PortIsOpenedExclusively) {
    port.Open();
    QtSerialPort second(app);
    second.SetPortName(pty.SlavePath());
    EXPECT_THROW(second.Open(), ELinkError);
    EXPECT_FALSE(second.IsOpen());
    EXPECT_TRUE(port.IsOpen());
}

TEST(QtSerialPortOpenTest, PortThatCannotBeOpenedRaisesAndStaysClosed) {
    test::RecordingApplication app;
    for (const char* name : {"/dev/vendilox-no-such-port", "COM1", ""}) {
        SCOPED_TRACE(name);
        QtSerialPort port(app);
        port.SetPortName(name);
        try {
            port.Open();
            ADD_FAILURE() << "opened";
        } catch (const ELinkError& e) {
            EXPECT_NE(std::string(e.what()).find(std::string("\"") + name + "\""),
                      std::string::npos)
                << e.what();
        }
        EXPECT_FALSE(port.IsOpen());
        EXPECT_EQ(port.PortName(), name);
    }
}

}  // namespace
}  // namespace vendilox::platform::qt
