// The contract suites against the fakes, in virtual time.
#include "close_path_contract.hpp"
#include "fake_driver.hpp"
#include "serial_contract.hpp"
#include "socket_contract.hpp"
#include "timer_contract.hpp"

namespace vendilox::platform::contract {
namespace {

INSTANTIATE_TYPED_TEST_SUITE_P(FakeTimerContract, TimerContract, FakeDriver);
INSTANTIATE_TYPED_TEST_SUITE_P(FakeClosePathContract, ClosePathContract, FakeDriver);
INSTANTIATE_TYPED_TEST_SUITE_P(FakeSocketContract, SocketContract, FakeDriver);
INSTANTIATE_TYPED_TEST_SUITE_P(FakeSerialContract, SerialContract, FakeDriver);

}  // namespace
}  // namespace vendilox::platform::contract
