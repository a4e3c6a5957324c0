// Helpers of the platform tests: an application object that records what reaches it, and
// waiting on the real event loop for a condition.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>

#include "recording_application.hpp"

namespace vendilox::platform::test {

// Runs the event loop until condition holds; false when it still does not after timeoutMs.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 5000) {
    QTimer wake;  // wakes the loop for conditions that no Qt event announces
    wake.start(2);
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return condition();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Runs the event loop for ms, to see that something does not happen meanwhile.
inline void RunLoopFor(int ms) {
    QElapsedTimer clock;
    clock.start();
    WaitUntil([&] { return clock.elapsed() >= ms; }, ms + 1000);
}

}  // namespace vendilox::platform::test
