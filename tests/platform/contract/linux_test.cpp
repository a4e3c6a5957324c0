// The contract suites against the Linux backend on the real loop.
#include "close_path_contract.hpp"
#include "linux_driver.hpp"
#include "timer_contract.hpp"

namespace vendilox::platform::contract {
namespace {

INSTANTIATE_TYPED_TEST_SUITE_P(LinuxTimerContract, TimerContract, LinuxDriver);
INSTANTIATE_TYPED_TEST_SUITE_P(LinuxClosePathContract, ClosePathContract, LinuxDriver);

}  // namespace
}  // namespace vendilox::platform::contract
