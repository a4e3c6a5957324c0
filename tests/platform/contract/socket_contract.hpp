// The client socket's contract (IClientSocket in platform/links.hpp), run against every
// implementation through its driver, with a terminal (the driver's peer) on 127.0.0.1.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "driver.hpp"
#include "platform/core/client_socket.hpp"

namespace vendilox::platform::contract {

template <class D>
class SocketContract : public testing::Test {
  protected:
    struct TReported {
        TErrorEvent Event;
        int Code;
    };

    SocketContract() {
        socket->SetOnConnect([this] { ++connects; });
        socket->SetOnError([this](TErrorEvent event, int& code) {
            errors.push_back({event, code});
        });
        // The program's read handler: at most 4096 bytes at a time, else nothing.
        socket->SetOnRead([this] {
            const int waiting = socket->ReceiveLength();
            if (waiting > 4096)
                return;
            std::string chunk(static_cast<std::size_t>(waiting), '\0');
            chunk.resize(static_cast<std::size_t>(socket->ReceiveBuf(chunk.data(), waiting)));
            read += chunk;
        });
    }

    void Connect(int port) {
        socket->SetAddress("127.0.0.1");
        socket->SetPort(port);
        socket->SetActive(true);
    }
    template <class Peer>
    void ConnectAndAccept(Peer& peer) {
        Connect(peer.Port());
        ASSERT_TRUE(driver.RunUntil([&] { return connects == 1 && peer.Accept(); }, 5000));
    }
    bool WaitForError() {
        return driver.RunUntil([&] { return !errors.empty(); }, 5000);
    }

    D driver;
    std::unique_ptr<core::ClientSocket> socket = driver.MakeSocket();
    int connects = 0;
    std::vector<TReported> errors;
    std::string read;
};

TYPED_TEST_SUITE_P(SocketContract);

TYPED_TEST_P(SocketContract, ConnectsSendsAndReadsWhatArrives) {
    auto peer = this->driver.Listen();
    this->Connect(peer->Port());
    EXPECT_TRUE(this->socket->Active());
    EXPECT_EQ(this->connects, 0) << "the connect event comes from the loop";
    ASSERT_TRUE(this->driver.RunUntil([&] { return this->connects == 1 && peer->Accept(); }, 5000));

    const std::string request("\x02request\0\x1C\x03", 12);
    EXPECT_EQ(this->socket->SendBuf(request.data(), static_cast<int>(request.size())), 12);
    EXPECT_TRUE(this->driver.RunUntil([&] { return peer->Received() == request; }, 5000));
    const std::string response(
        "\x02"
        "A\0B\x03",
        5);
    peer->Send(response);
    EXPECT_TRUE(this->driver.RunUntil([&] { return this->read == response; }, 5000));
    EXPECT_EQ(this->connects, 1);
    EXPECT_TRUE(this->errors.empty());
}

// More than the system takes at once: the rest goes out in order as the terminal reads.
TYPED_TEST_P(SocketContract, SendBufHandsOverEveryByteInOrder) {
    auto peer = this->driver.Listen();
    this->ConnectAndAccept(*peer);
    std::string data(4 << 20, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7 % 251);
    EXPECT_EQ(this->socket->SendBuf(data.data(), static_cast<int>(data.size())),
              static_cast<int>(data.size()));
    EXPECT_EQ(this->socket->SendBuf("!", 1), 1);
    EXPECT_EQ(this->socket->SendBuf("", 0), 0);
    ASSERT_TRUE(
        this->driver.RunUntil([&] { return peer->Received().size() >= data.size() + 1; }, 20000));
    EXPECT_TRUE(peer->Received() == data + "!");
    EXPECT_TRUE(this->errors.empty());
}

TYPED_TEST_P(SocketContract, RefusedConnectionIsAConnectError) {
    auto peer = this->driver.Refuse();
    this->Connect(peer->Port());
    ASSERT_TRUE(this->WaitForError());
    EXPECT_EQ(this->errors.size(), 1u);
    EXPECT_EQ(this->errors[0].Event, TErrorEvent::Connect);
    EXPECT_EQ(this->errors[0].Code, TypeParam::kRefused);
    EXPECT_EQ(this->connects, 0);
    EXPECT_FALSE(this->socket->Active());
}

// Only a numeric IPv4 address is used, never looked up; anything else, and a port out of range,
// fails on a later turn of the loop, never from inside SetActive.
TYPED_TEST_P(SocketContract, AddressOrPortThatCannotBeUsedIsAnErrorOfTheLoop) {
    struct Row {
        std::string Address;
        std::int32_t Port;
        TErrorEvent Event;
    };
    const Row rows[] = {
        {"", 1, TErrorEvent::Lookup},
        {"localhost", 1, TErrorEvent::Lookup},
        {"1.2.3", 1, TErrorEvent::Lookup},
        {"1.2.3.4.5", 1, TErrorEvent::Lookup},
        {"127.0.0.1 ", 1, TErrorEvent::Lookup},
        {" 127.0.0.1", 1, TErrorEvent::Lookup},
        {"256.0.0.1", 1, TErrorEvent::Lookup},
        {"127.0.0.01", 1, TErrorEvent::Lookup},
        {"127.0.0.-1", 1, TErrorEvent::Lookup},
        {"0x7f.0.0.1", 1, TErrorEvent::Lookup},
        {std::string("127.0.0.1\0x", 11), 1, TErrorEvent::Lookup},
        {"127.0.0.1", -1, TErrorEvent::Connect},
        {"127.0.0.1", 65536, TErrorEvent::Connect},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Address + ":" + std::to_string(row.Port));
        this->errors.clear();
        this->socket->SetAddress(row.Address);
        this->socket->SetPort(row.Port);
        this->socket->SetActive(true);
        EXPECT_TRUE(this->errors.empty()) << "reported from inside SetActive";
        ASSERT_TRUE(this->WaitForError());
        EXPECT_EQ(this->errors.size(), 1u);
        EXPECT_EQ(this->errors[0].Event, row.Event);
        EXPECT_EQ(this->errors[0].Code, TypeParam::kInvalid);
        EXPECT_FALSE(this->socket->Active());
        EXPECT_EQ(this->socket->Address(), row.Address);
    }
    EXPECT_EQ(this->connects, 0);
}

// Sending without a connection takes nothing and returns -1. An attempt still under way ends
// with it, as a failed send reported on a later turn; a socket that was never started or was
// closed has nothing to report.
TYPED_TEST_P(SocketContract, SendingWithoutAConnectionTakesNothing) {
    EXPECT_EQ(this->socket->SendBuf("x", 1), -1);
    auto peer = this->driver.Listen();
    this->Connect(peer->Port());
    EXPECT_EQ(this->socket->SendBuf("x", 1), -1) << "still connecting";
    EXPECT_FALSE(this->socket->Active());
    EXPECT_TRUE(this->errors.empty()) << "reported from inside SendBuf";
    ASSERT_TRUE(this->WaitForError());
    this->driver.RunFor(50);
    ASSERT_EQ(this->errors.size(), 1u);
    EXPECT_EQ(this->errors[0].Event, TErrorEvent::Send);
    EXPECT_EQ(this->errors[0].Code, TypeParam::kNotConnected);
    EXPECT_EQ(this->connects, 0) << "the ended attempt connected after all";

    this->ConnectAndAccept(*peer);
    this->socket->SetActive(false);
    EXPECT_EQ(this->socket->SendBuf("x", 1), -1);
    this->driver.RunFor(50);
    EXPECT_EQ(this->errors.size(), 1u);
    EXPECT_EQ(peer->Received(), "");
}

// A terminal that never answers the attempt: it fails at the socket's connect bound, not before,
// as a connect that timed out.
TYPED_TEST_P(SocketContract, AttemptFailsAtTheConnectBoundAndNotBefore) {
    auto peer = this->driver.Silent();
    if (!peer)
        GTEST_SKIP() << "no address here drops the attempt's packets";
    this->socket->SetConnectBound(400);
    const std::uint64_t started = this->driver.NowUs();
    this->Connect(peer->Port());
    ASSERT_TRUE(
        this->driver.RunUntil([&] { return !this->errors.empty() || this->connects > 0; }, 5000));
    if (this->connects > 0)
        GTEST_SKIP() << "this system completed the connection despite the full queue";
    EXPECT_GE(this->driver.NowUs() - started, 400000u);
    EXPECT_EQ(this->errors.size(), 1u);
    EXPECT_EQ(this->errors[0].Event, TErrorEvent::Connect);
    EXPECT_EQ(this->errors[0].Code, TypeParam::kTimedOut);
    EXPECT_FALSE(this->socket->Active());
}

TYPED_TEST_P(SocketContract, OrderlyCloseByTheTerminalRaisesNothing) {
    auto peer = this->driver.Listen();
    this->ConnectAndAccept(*peer);
    peer->Send("ab");
    peer->Close();
    this->driver.RunFor(100);
    EXPECT_EQ(this->read, "ab") << "what came before the close is read";
    EXPECT_TRUE(this->errors.empty());
    EXPECT_TRUE(this->socket->Active());
}

// A reset is reported once, at the latest when the program next sends (under Wine the Win32
// socket hears of it no sooner). The code is the system's and not examined by the program: only
// that the error comes is pinned.
TYPED_TEST_P(SocketContract, ResetByTheTerminalIsAnError) {
    auto peer = this->driver.Listen();
    this->ConnectAndAccept(*peer);
    peer->Reset();
    this->driver.RunFor(200);
    this->socket->SendBuf("x", 1);
    ASSERT_TRUE(this->WaitForError());
    this->driver.RunFor(50);
    EXPECT_EQ(this->errors.size(), 1u);
    EXPECT_FALSE(this->socket->Active());
}

// Closing by the program raises no event, also for what the connection had under way, and a new
// attempt starts afresh.
TYPED_TEST_P(SocketContract, DeactivatingClosesTheConnectionSilently) {
    auto first = this->driver.Listen();
    this->Connect(first->Port());
    this->socket->SetActive(false);  // the attempt's connect event is dropped
    this->driver.RunFor(50);
    EXPECT_EQ(this->connects, 0);

    auto peer = this->driver.Listen();
    this->ConnectAndAccept(*peer);
    this->socket->SetActive(false);
    EXPECT_FALSE(this->socket->Active());
    this->socket->SetActive(false);
    peer->Send("too late");
    EXPECT_TRUE(this->driver.RunUntil([&] { return peer->Closed(); }, 5000));
    this->driver.RunFor(50);
    EXPECT_EQ(this->read, "");
    EXPECT_TRUE(this->errors.empty());
}

REGISTER_TYPED_TEST_SUITE_P(SocketContract, ConnectsSendsAndReadsWhatArrives,
                            SendBufHandsOverEveryByteInOrder, RefusedConnectionIsAConnectError,
                            AddressOrPortThatCannotBeUsedIsAnErrorOfTheLoop,
                            SendingWithoutAConnectionTakesNothing,
                            AttemptFailsAtTheConnectBoundAndNotBefore,
                            OrderlyCloseByTheTerminalRaisesNothing, ResetByTheTerminalIsAnError,
                            DeactivatingClosesTheConnectionSilently);

}  // namespace vendilox::platform::contract
