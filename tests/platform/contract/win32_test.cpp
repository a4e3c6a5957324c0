// The contract suites against the Win32 backend on the real message loop.
#include "timer_contract.hpp"
#include "win32_driver.hpp"

namespace vendilox::platform::contract {
namespace {

INSTANTIATE_TYPED_TEST_SUITE_P(Win32TimerContract, TimerContract, Win32Driver);

}  // namespace
}  // namespace vendilox::platform::contract
