// The serial port's contract against the Win32 backend on the real message loop, over a COM port
// of a Wine prefix of its own whose line tests/windows/serial-line serves.
#include "serial_contract.hpp"
#include "win32_driver.hpp"

namespace vendilox::platform::contract {
namespace {

INSTANTIATE_TYPED_TEST_SUITE_P(Win32SerialContract, SerialContract, Win32Driver);

}  // namespace
}  // namespace vendilox::platform::contract
