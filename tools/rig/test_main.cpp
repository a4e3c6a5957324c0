// The main of the test executables that run the real program: each test process runs in a
// network namespace of its own, since the program refuses a second instance in the same
// namespace (its guard is an abstract socket), and the simulator's port and the program's
// connection then stay on a loopback that no other test shares. So ctest can run the cases side
// by side. Children inherit the namespace.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "network.hpp"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests for ctest needs no namespace.
    if (!GTEST_FLAG_GET(list_tests) && !vendilox::rig::EnterNewNetworkNamespace()) {
        std::fprintf(stderr,
                     "note: no network namespace of its own (%s); the cases share this machine's "
                     "and must run one at a time\n",
                     std::strerror(errno));
    }
    return RUN_ALL_TESTS();
}
