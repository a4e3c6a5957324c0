// The contract suites against the Win32 backend on the real message loop.
#include "close_path_contract.hpp"
#include "socket_contract.hpp"
#include "timer_contract.hpp"
#include "win32_driver.hpp"

namespace vendilox::platform::contract {
namespace {

INSTANTIATE_TYPED_TEST_SUITE_P(Win32TimerContract, TimerContract, Win32Driver);
INSTANTIATE_TYPED_TEST_SUITE_P(Win32ClosePathContract, ClosePathContract, Win32Driver);
INSTANTIATE_TYPED_TEST_SUITE_P(Win32SocketContract, SocketContract, Win32Driver);

}  // namespace
}  // namespace vendilox::platform::contract
