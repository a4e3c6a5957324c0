// The client socket's address rule on its own; the backends' tests hold it against the system.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "ipv4_cases.hpp"
#include "platform/core/client_socket.hpp"

namespace vendilox::platform::core {
namespace {

TEST(ClientSocketRulesTest, OnlyANumericIpv4AddressIsOne) {
    for (const test::TIpv4Case& row : test::Ipv4Cases())
        EXPECT_EQ(ParseIpv4(row.Text).has_value(), row.Valid) << '"' << row.Text << '"';
    EXPECT_EQ(ParseIpv4("192.168.1.100"), (std::array<std::uint8_t, 4>{192, 168, 1, 100}));
    EXPECT_EQ(ParseIpv4("0.255.7.10"), (std::array<std::uint8_t, 4>{0, 255, 7, 10}));
}

}  // namespace
}  // namespace vendilox::platform::core
