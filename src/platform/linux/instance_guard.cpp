/*
 * Holds a bound abstract Unix stream socket as the instance lock. Create reports Owned,
 * AlreadyExists when bind fails with EADDRINUSE, or Unavailable, and Release closes the
 * descriptor.
 */
#include "platform/linux/instance_guard.hpp"

#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace vendilox::platform::qt {

ISingleInstanceGuard::TState SingleInstanceGuard::Create(std::string_view name) {
    Release();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The abstract namespace: a leading zero byte, then the name, which need not end in one.
    if (name.empty() || name.size() > sizeof address.sun_path - 1)
        return TState::Unavailable;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    // The length counts the leading zero byte and exactly the name's bytes, with no terminator:
    // the name "app" gives offsetof(sun_path) + 4.
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return TState::Unavailable;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0) {
        // Kept before close, which may change errno.
        const int code = errno;
        ::close(fd);
        return code == EADDRINUSE ? TState::AlreadyExists : TState::Unavailable;
    }
    fd_ = fd;
    return TState::Owned;
}

void SingleInstanceGuard::Release() {
    if (fd_ < 0)
        return;
    ::close(fd_);
    fd_ = -1;
}

}  // namespace vendilox::platform::qt
