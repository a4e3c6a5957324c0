#include "platform/win32/instance_guard.hpp"

#include <windows.h>

#include <string>

#include "platform/win32/text.hpp"

namespace vendilox::platform::win32 {

ISingleInstanceGuard::TState Win32InstanceGuard::StateOf(bool handleReturned,
                                                         unsigned long lastError) {
    if (handleReturned)
        return lastError == ERROR_ALREADY_EXISTS ? TState::AlreadyExists : TState::Owned;
    return lastError == ERROR_ACCESS_DENIED ? TState::AlreadyExists : TState::Unavailable;
}

ISingleInstanceGuard::TState Win32InstanceGuard::Create(std::string_view name) {
    Release();
    // A name with a zero byte inside would be cut short by the system and guard another name.
    if (name.find('\0') != std::string_view::npos)
        return TState::Unavailable;
    const std::wstring global = L"Global\\" + Wide(name);
    HANDLE handle = ::CreateMutexW(nullptr, TRUE, global.c_str());
    const TState state = StateOf(handle != nullptr, ::GetLastError());
    if (state != TState::Owned) {
        // A handle opens the other instance's mutex; this process never owns it.
        if (handle != nullptr)
            ::CloseHandle(handle);
        return state;
    }
    handle_ = handle;
    return state;
}

void Win32InstanceGuard::Release() {
    if (handle_ == nullptr)
        return;
    ::ReleaseMutex(static_cast<HANDLE>(handle_));
    ::CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
}

}  // namespace vendilox::platform::win32
