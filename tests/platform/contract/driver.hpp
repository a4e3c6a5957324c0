// What the contract suites need from one implementation of the platform: its objects, and a way
// to turn its event loop. Each implementation (the fakes in virtual time, the Linux backend and
// the Win32 backend on their real loops) has one driver; a suite is written once as typed
// GoogleTest cases over the drivers and instantiated in each implementation's test program.
//
// A driver D derives from Driver and adds a maker for each interface whose suite it runs, and
// what that suite needs besides:
//   the timer's:   std::unique_ptr<ITimer> MakeTimer();
//                  void Block(std::uint32_t ms);  // holds the loop, as a wait in a handler does
//   the socket's:  std::unique_ptr<core::ClientSocket> MakeSocket();
//                  TPeer, a terminal on 127.0.0.1 for the socket made last, from Listen(),
//                  Refuse() and Silent() (attempts never complete; null where none can be had),
//                  and the system's codes kRefused, kInvalid, kTimedOut, kNotConnected;
//   the serial's:  std::unique_ptr<ISerialPort> MakeSerialPort();
//                  TLine, the terminal's end of the line for the port made last, from Line()
//                  (null where none can be had).
// A suite makes its driver in its fixture (default-constructed) and its objects through it; the
// objects report to the driver's application. An implementation's test program instantiates a
// suite under the name of the implementation and the suite, so that the case names (which the
// test runner shortens to that name and the case) tell them apart:
//     INSTANTIATE_TYPED_TEST_SUITE_P(LinuxTimerContract, TimerContract, LinuxDriver);
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/application.hpp"

namespace vendilox::platform::contract {

class Driver {
  public:
    virtual ~Driver() = default;

    // The application the driver's objects report to.
    virtual IApplication& Application() = 0;
    // The implementation's monotonic clock in microseconds (virtual on the fakes), the one its
    // timers are measured against.
    virtual std::uint64_t NowUs() = 0;
    // Turns the loop until done() holds or limitMs of the implementation's time have passed;
    // returns done(). On the fakes the clock jumps from one due event to the next.
    virtual bool RunUntil(const std::function<bool()>& done, std::uint32_t limitMs) = 0;
    // Turns the loop for ms, to see that something does not happen meanwhile.
    virtual void RunFor(std::uint32_t ms) = 0;
    // The messages of the exceptions the application showed, in order.
    virtual const std::vector<std::string>& Exceptions() = 0;
};

}  // namespace vendilox::platform::contract
