// The contract suites against the Linux backend on the real loop.
#include "linux_driver.hpp"
#include "timer_contract.hpp"

namespace vendilox::platform::contract {
namespace {

INSTANTIATE_TYPED_TEST_SUITE_P(LinuxTimerContract, TimerContract, LinuxDriver);

}  // namespace
}  // namespace vendilox::platform::contract
