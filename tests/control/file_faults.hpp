// Puts faults into the file layer for one test: the steps named fail as a share or a full disk
// would fail them, and every step is counted. Restored when the test's object goes.
#pragma once

#include <atomic>

#include "platform/files.hpp"

namespace vendilox {

class TFileFaults {
  public:
    using TStep = platform::files::faults::TStep;

    TFileFaults() {
        Reset();
        platform::files::faults::SetFaultHook(&Hook);
    }
    ~TFileFaults() { platform::files::faults::SetFaultHook(nullptr); }
    TFileFaults(const TFileFaults&) = delete;
    TFileFaults& operator=(const TFileFaults&) = delete;

    void FailFlushes(bool fail) { failFlush_ = fail; }
    int Flushes() const { return flushes_; }
    int Replacements() const { return replacements_; }

  private:
    static void Reset() {
        failFlush_ = false;
        flushes_ = 0;
        replacements_ = 0;
    }
    static bool Hook(TStep step) {
        if (step == TStep::Replace) {
            ++replacements_;
            return false;
        }
        ++flushes_;
        return failFlush_;
    }

    static inline std::atomic<bool> failFlush_{false};
    static inline std::atomic<int> flushes_{0};
    static inline std::atomic<int> replacements_{0};
};

}  // namespace vendilox
