/*
 * Gives the identifier the system reports for the current process.
 */
#include "platform/process.hpp"

#include <windows.h>

namespace vendilox::platform {

std::uint64_t CurrentProcessId() {
    return ::GetCurrentProcessId();
}

}  // namespace vendilox::platform
