/*
 * Writes unattended output straight to the standard error handle, and starts the thread that runs
 * a given writer function.
 */
#include <windows.h>

#include <utility>

#include "platform/unattended.hpp"

namespace vendilox::platform {

bool WriteStandardError(std::string_view bytes) {
    HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    if (error == nullptr || error == INVALID_HANDLE_VALUE)
        return false;
    std::string_view rest = bytes;
    // WriteFile may write fewer bytes than asked, so the rest is written again. A write of zero
    // bytes counts as failure, so the loop cannot spin.
    while (!rest.empty()) {
        DWORD written = 0;
        if (!::WriteFile(error, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr) ||
            written == 0) {
            return false;  // standard error is gone; there is nobody left to tell
        }
        rest.remove_prefix(written);
    }
    return true;
}

std::thread StartWriterThread(std::function<void()> run) {
    return std::thread(std::move(run));
}

}  // namespace vendilox::platform
