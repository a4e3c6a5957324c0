// The TCP link: a non-blocking POSIX socket driven by the main loop.
#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>

#include "platform/application.hpp"
#include "platform/core/client_socket.hpp"

class QSocketNotifier;

namespace vendilox::platform::qt {

// QTcpSocket reports an orderly close by the terminal and a reset alike, as
// RemoteHostClosedError, but the program must ignore the one and fail on the other; so this is a
// plain socket with notifiers on the main loop, under the rules of core::ClientSocket.
//
// - An orderly close by the terminal raises no event; reading then stops so that nothing spins.
// - A read event whose handler reads nothing while bytes stay waiting (more than 4096 bytes:
//   the program leaves them unread by design) is the last read event of the connection: the
//   notifier would otherwise fire on every turn of the loop and take the whole processor. The
//   transaction is then ended by its timers.
// - The read notifier is off while the read handler runs, so that a nested loop (a message box)
//   does not hand over the next bytes before the handler has returned.
class QtClientSocket final : public QObject, public core::ClientSocket {
  public:
    explicit QtClientSocket(IApplication& app);
    ~QtClientSocket() override;

  private:
    TStart OpenSystemSocket(const std::array<std::uint8_t, 4>& address,
                            std::uint16_t port) override;
    void CloseSystemSocket() override;
    TIo SystemSend(const char* data, std::size_t length) override;
    TIo SystemReceive(char* buffer, int count) override;
    int SystemReceiveLength() override;
    void WatchWritable(bool watch) override;
    void StartReading() override;
    void Later(std::function<void()> event) override;
    std::uint64_t NowMs() override;
    void ArmBoundTimer(std::uint32_t ms) override;
    void DisarmBoundTimer() override { boundTimer_.stop(); }

    void OnWritable();
    void OnReadable();

    int fd_ = -1;
    QSocketNotifier* readNotifier_ = nullptr;
    QSocketNotifier* writeNotifier_ = nullptr;
    QTimer boundTimer_;
    std::uint64_t bytesRead_ = 0;
};

}  // namespace vendilox::platform::qt
