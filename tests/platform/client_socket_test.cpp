// The Linux TCP link against a real listener on 127.0.0.1, where it differs from the other
// implementations (the rest is the contract suite's).
#include "platform/linux/client_socket.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "core/ipv4_cases.hpp"
#include "listener.hpp"
#include "support.hpp"

namespace vendilox::platform::qt {
namespace {

using test::Listener;
using test::RunLoopFor;
using test::WaitUntil;

struct TReported {
    TErrorEvent Event;
    int Code;
};

class QtClientSocketTest : public testing::Test {
  protected:
    QtClientSocketTest() {
        socket.SetOnConnect([this] { ++connects; });
        socket.SetOnError([this](TErrorEvent event, int& code) {
            errors.push_back({event, code});
        });
        // The program's read handler: at most 4096 bytes at a time, else nothing.
        socket.SetOnRead([this] {
            const int waiting = socket.ReceiveLength();
            lengths.push_back(waiting);
            if (waiting > 4096)
                return;
            std::string chunk(static_cast<std::size_t>(waiting), '\0');
            chunk.resize(static_cast<std::size_t>(socket.ReceiveBuf(chunk.data(), waiting)));
            chunks.push_back(chunk);
        });
    }
    void Connect(const Listener& listener) {
        socket.SetAddress("127.0.0.1");
        socket.SetPort(listener.Port());
        socket.SetActive(true);
    }
    void ConnectAndAccept(Listener& listener) {
        Connect(listener);
        ASSERT_TRUE(WaitUntil([&] { return connects == 1 && listener.Accept(); }));
    }

    test::RecordingApplication app;
    QtClientSocket socket{app};
    int connects = 0;
    std::vector<TReported> errors;
    std::vector<int> lengths;
    std::vector<std::string> chunks;
};

TEST_F(QtClientSocketTest, ExactlyTheLargestChunkIsReadInOnePiece) {
    Listener listener;
    ConnectAndAccept(listener);
    const std::string data(4096, 'x');
    listener.Send(data);
    ASSERT_TRUE(WaitUntil([&] { return !chunks.empty(); }));
    EXPECT_EQ(lengths.front(), 4096);
    EXPECT_EQ(chunks, std::vector<std::string>{data});
}

// The program leaves more than 4096 waiting bytes unread; the socket must then not raise a read
// event on every turn of the loop.
TEST_F(QtClientSocketTest, BytesLeftUnreadEndTheReadEvents) {
    Listener listener;
    ConnectAndAccept(listener);
    listener.Send(std::string(4097, 'x'));
    ASSERT_TRUE(WaitUntil([&] { return !lengths.empty(); }));
    EXPECT_EQ(lengths.front(), 4097);
    RunLoopFor(50);
    EXPECT_EQ(lengths.size(), 1u);
    EXPECT_TRUE(chunks.empty());
    EXPECT_TRUE(errors.empty());
}

TEST_F(QtClientSocketTest, OrderlyCloseByTheTerminalRaisesNothing) {
    Listener listener;
    ConnectAndAccept(listener);
    listener.Send("ab");
    ASSERT_TRUE(WaitUntil([&] { return !chunks.empty(); }));
    listener.Close();
    RunLoopFor(50);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(lengths.size(), 1u) << "no read event after the close";
    EXPECT_TRUE(socket.Active());
}

TEST_F(QtClientSocketTest, ResetByTheTerminalIsAnError) {
    Listener listener;
    ConnectAndAccept(listener);
    listener.Reset();
    ASSERT_TRUE(WaitUntil([&] { return !errors.empty(); }));
    EXPECT_EQ(errors.front().Code, ECONNRESET);
    EXPECT_FALSE(socket.Active());
    EXPECT_TRUE(chunks.empty());
}

// The address rule reads the settings' Host as the system does.
TEST(QtClientSocketAddressTest, RuleAgreesWithTheSystem) {
    test::ExpectTheSystemReadsEveryCaseAlike([](const std::string& text) {
        in_addr address{};
        return ::inet_pton(AF_INET, text.c_str(), &address) == 1;
    });
}

}  // namespace
}  // namespace vendilox::platform::qt
