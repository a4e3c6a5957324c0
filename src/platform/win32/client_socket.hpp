// The TCP link: a non-blocking Winsock socket whose events come to a message window of the main
// thread through WSAAsyncSelect.
#pragma once

#include <winsock2.h>

#include <cstdint>
#include <functional>
#include <map>

#include "platform/application.hpp"
#include "platform/core/client_socket.hpp"
#include "platform/win32/message_window.hpp"

namespace vendilox::platform::win32 {

// Winsock under the rules of core::ClientSocket.
// - FD_CLOSE with an error (WSAECONNRESET, WSAECONNABORTED, ...) is a failure; without one it is
//   an orderly close by the terminal and raises no event, after the bytes still waiting have
//   been offered to the read handler.
// - A read handler that leaves bytes unread (more than 4096 waiting: the program leaves them by
//   design) gets no further read event, as Winsock posts FD_READ again only after a recv.
// - A read event that comes while the read handler runs (a message box in it runs a nested
//   loop) is held until the handler has returned.
class Win32ClientSocket final : public core::ClientSocket, private MessageWindow {
  public:
    explicit Win32ClientSocket(IApplication& app);
    ~Win32ClientSocket() override;

  private:
    TStart OpenSystemSocket(const std::array<std::uint8_t, 4>& address,
                            std::uint16_t port) override;
    void CloseSystemSocket() override;
    TIo SystemSend(const char* data, std::size_t length) override;
    TIo SystemReceive(char* buffer, int count) override;
    int SystemReceiveLength() override;
    void WatchWritable(bool) override {}  // FD_WRITE comes whenever Winsock takes more again
    void Later(std::function<void()> event) override;
    std::uint64_t NowMs() override { return ::GetTickCount64(); }
    void ArmBoundTimer(std::uint32_t ms) override;
    void DisarmBoundTimer() override;

    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnSocketEvent(WORD event, WORD error);
    void DeliverRead();

    SOCKET socket_ = INVALID_SOCKET;
    bool reading_ = false;    // the read handler runs
    bool readAgain_ = false;  // a read event came meanwhile
    std::uint64_t laterSeq_ = 0;
    std::map<std::uint64_t, std::function<void()>> later_;  // by the number in their message
};

}  // namespace vendilox::platform::win32
