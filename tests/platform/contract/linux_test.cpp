// The contract suites against the Linux backend on the real loop.
#include "close_path_contract.hpp"
#include "linux_driver.hpp"
#include "serial_contract.hpp"
#include "socket_contract.hpp"
#include "timer_contract.hpp"

namespace vendilox::platform::contract {
namespace {

INSTANTIATE_TYPED_TEST_SUITE_P(LinuxTimerContract, TimerContract, LinuxDriver);
INSTANTIATE_TYPED_TEST_SUITE_P(LinuxClosePathContract, ClosePathContract, LinuxDriver);
INSTANTIATE_TYPED_TEST_SUITE_P(LinuxSocketContract, SocketContract, LinuxDriver);
INSTANTIATE_TYPED_TEST_SUITE_P(LinuxSerialContract, SerialContract, LinuxDriver);

}  // namespace
}  // namespace vendilox::platform::contract
