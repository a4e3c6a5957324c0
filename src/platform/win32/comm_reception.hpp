// What the serial port's I/O thread does next to receive, without the calls that carry it out.
#pragma once

#include <cstddef>

namespace vendilox::platform::win32 {

// With comm events, the thread waits for one (EV_RXCHAR), then reads what the driver holds with
// timeouts that return at once ({MAXDWORD, 0, 0}), a chunk at a time, until a read returns
// nothing, and only then waits again. The count of waiting bytes that ClearCommError gives is no
// guide: a USB driver may report it late, and a frame's last bytes would then wait for an event
// that never comes. A spurious event costs one empty read; nothing spins. Without comm events
// (a driver whose wait fails or comes back empty, as Wine's does) every read waits for data
// itself, with an interval timeout, for the rest of the port's life.
class TCommReception {
  public:
    enum class TStep { WaitForEvent, Read };

    explicit TCommReception(bool commEvents) : commEvents_(commEvents) {}

    bool CommEvents() const { return commEvents_; }
    // What to start when nothing is pending.
    TStep Next() const { return commEvents_ && !draining_ ? TStep::WaitForEvent : TStep::Read; }
    // A comm event came: the driver's bytes are read next.
    void EventCame() { draining_ = true; }
    // A read ended with length bytes.
    void ReadEnded(std::size_t length) {
        if (length == 0)
            draining_ = false;
    }
    // The wait cannot be started, failed, or came back without an event: the driver has no comm
    // events. True the first time, when the reads' timeouts are to be changed.
    bool NoCommEvents() {
        const bool changed = commEvents_;
        commEvents_ = false;
        draining_ = false;
        return changed;
    }

  private:
    bool commEvents_;
    bool draining_ = false;
};

}  // namespace vendilox::platform::win32
