/*
 * Gives the running process's identifier from getpid, widened to an unsigned 64-bit number.
 */
#include "platform/process.hpp"

#include <unistd.h>

namespace vendilox::platform {

std::uint64_t CurrentProcessId() {
    // getpid always succeeds and returns a positive value, so the widening cast keeps it
    // unchanged.
    return static_cast<std::uint64_t>(::getpid());
}

}  // namespace vendilox::platform
