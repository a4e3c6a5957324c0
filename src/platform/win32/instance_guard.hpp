// The system-wide guard that keeps a second instance of the program from running: a named mutex.
#pragma once

#include <string_view>

#include "platform/application.hpp"

namespace vendilox::platform::win32 {

// The mutex is created owned by this process, in the global namespace ("Global\" before the
// name), so that it guards the whole machine: every user session of a till or a terminal server
// meets the same mutex. The system closes the handle when the process ends, however it ends, so a
// crashed instance never blocks the next one.
class Win32InstanceGuard final : public ISingleInstanceGuard {
  public:
    // The guard's state after CreateMutexW: whether a handle came back, and the last error then.
    // ERROR_ALREADY_EXISTS with a handle, and ERROR_ACCESS_DENIED without one (the mutex of an
    // instance that runs with other rights, in another session), both mean that another instance
    // runs; only another failure leaves the program unguarded.
    static TState StateOf(bool handleReturned, unsigned long lastError);

    Win32InstanceGuard() = default;
    Win32InstanceGuard(const Win32InstanceGuard&) = delete;
    Win32InstanceGuard& operator=(const Win32InstanceGuard&) = delete;
    ~Win32InstanceGuard() override { Release(); }

    // A guard that holds a name gives it back before it takes the new one.
    TState Create(std::string_view name) override;
    void Release() override;

  private:
    void* handle_ = nullptr;
};

}  // namespace vendilox::platform::win32
