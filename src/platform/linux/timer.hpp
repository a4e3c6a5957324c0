// A window timer on a single-shot QTimer.
#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>

#include "platform/application.hpp"
#include "platform/core/timer.hpp"

namespace vendilox::platform::qt {

// The rules are the core's; QTimer only wakes the loop once for each countdown. A periodic
// QTimer would tick on every turn of the loop with interval 0, restart on every start, and keep
// its own grid instead of counting each interval from the tick before.
class QtTimer final : public QObject, public core::Timer {
  public:
    explicit QtTimer(IApplication& app, std::uint32_t interval = 1000);

  private:
    std::uint64_t NowUs() override;
    void ArmSystemTimer(std::uint32_t ms) override;
    void DisarmSystemTimer() override { timer_.stop(); }

    QTimer timer_;
};

}  // namespace vendilox::platform::qt
