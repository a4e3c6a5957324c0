// Texts that may stand as the terminal's address, and whether each is a numeric IPv4 address.
// The socket's rule reads them as the system's inet_pton does; the backends' tests hold the two
// against each other, so that a till reads the settings file's Host as every other program on
// it would.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vendilox::platform::test {

struct TIpv4Case {
    std::string Text;
    bool Valid;
};

inline const std::vector<TIpv4Case>& Ipv4Cases() {
    static const std::vector<TIpv4Case> cases = {
        {"127.0.0.1", true},
        {"0.0.0.0", true},
        {"255.255.255.255", true},
        {"192.168.1.100", true},
        {"10.0.0.9", true},
        {"", false},
        {"localhost", false},
        {"1.2.3", false},
        {"1.2.3.4.5", false},
        {"1.2.3.", false},
        {".1.2.3", false},
        {"1..2.3", false},
        {"256.0.0.1", false},
        {"1.2.3.1000", false},
        {"127.0.0.01", false},
        {"010.0.0.1", false},
        {"0x7f.0.0.1", false},
        {"127.1", false},
        {"2130706433", false},
        {"127.0.0.-1", false},
        {"+127.0.0.1", false},
        {"127.0.0.1 ", false},
        {" 127.0.0.1", false},
        {"127.0.0.1\t", false},
        {"::1", false},
        {std::string("127.0.0.1\0x", 11), false},
    };
    return cases;
}

// Whether the system reads every case as the rule does; systemReads(text) is the system's
// verdict on a text without a zero byte (which no C string holds).
template <class SystemReads>
void ExpectTheSystemReadsEveryCaseAlike(SystemReads systemReads) {
    for (const TIpv4Case& row : Ipv4Cases()) {
        const bool system = row.Text.find('\0') == std::string::npos && systemReads(row.Text);
        EXPECT_EQ(system, row.Valid) << '"' << row.Text << '"';
    }
}

}  // namespace vendilox::platform::test
