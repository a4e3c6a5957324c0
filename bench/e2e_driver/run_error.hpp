// How a run fails.
#pragma once

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vendilox::bench {

// One failed run: it is reported and left out of the figures; the other runs go on. A failure of
// the rig (the run's directory, its listener, the program's copy) ends a run the same way.
struct RunError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What failed, with the system's reason from errno.
inline std::string SystemError(std::string_view what) {
    return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace vendilox::bench
