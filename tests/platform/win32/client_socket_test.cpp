// The Win32 TCP link against a real listener on 127.0.0.1, where it differs from the other
// implementations (the rest is the contract suite's).
#include "platform/win32/client_socket.hpp"

#include <gtest/gtest.h>
#include <ws2tcpip.h>

#include <string>
#include <vector>

#include "../core/ipv4_cases.hpp"
#include "listener.hpp"
#include "support.hpp"

namespace vendilox::platform::win32 {
namespace {

using test::Listener;
using test::RunLoopFor;
using test::WaitUntil;

struct TError {
    TErrorEvent event;
    int code;
};

class Win32ClientSocketTest : public testing::Test {
  protected:
    void SetUp() override { Watch(socket_); }

    void Watch(Win32ClientSocket& socket) {
        socket.SetOnConnect([this] { ++connects_; });
        socket.SetOnError([this](TErrorEvent event, int& code) {
            errors_.push_back({event, code});
        });
        socket.SetOnRead([this, &socket] {
            char buffer[4097];
            const int length = socket.ReceiveLength();
            if (length > 4096)
                return;  // left unread, as the program does
            const int n = socket.ReceiveBuf(buffer, length);
            if (n > 0)
                read_.append(buffer, static_cast<std::size_t>(n));
            ++reads_;
        });
    }

    void Connect(Win32ClientSocket& socket, int port) {
        socket.SetAddress("127.0.0.1");
        socket.SetPort(port);
        socket.SetActive(true);
    }

    test::RecordingApplication app_;
    Win32ClientSocket socket_{app_};
    int connects_ = 0;
    int reads_ = 0;
    std::string read_;
    std::vector<TError> errors_;
};

TEST_F(Win32ClientSocketTest, BytesLeftUnreadEndTheReadEvents) {
    Listener listener;
    Connect(socket_, listener.Port());
    ASSERT_TRUE(WaitUntil([&] { return connects_ == 1 && listener.Accept(); }));
    listener.Send(std::string(5000, 'x'));
    ASSERT_TRUE(WaitUntil([&] { return socket_.ReceiveLength() == 5000; }));
    RunLoopFor(200);
    // One event found them too many; no event keeps coming for bytes nobody reads.
    EXPECT_LE(reads_, 1);
    EXPECT_TRUE(read_.empty());
}

// The address rule reads the settings' Host as the system does.
TEST(Win32ClientSocketAddressTest, RuleAgreesWithTheSystem) {
    platform::test::ExpectTheSystemReadsEveryCaseAlike([](const std::string& text) {
        in_addr address{};
        return ::inet_pton(AF_INET, text.c_str(), &address) == 1;
    });
}

}  // namespace
}  // namespace vendilox::platform::win32
