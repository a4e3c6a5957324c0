// What the program hands to a fake link, as the tests read it back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vendilox::platform::fake {

// Bytes handed to a link, with the virtual time of the call.
struct TSentBytes {
    std::uint64_t At;
    std::string Bytes;
    bool operator==(const TSentBytes&) const = default;
};

}  // namespace vendilox::platform::fake
