// The rules of the program's files that do not depend on the system: what a write that fails
// leaves behind, and the faults tests put in. Each system's file gives the calls below.
#include <atomic>
#include <utility>

#include "platform/files.hpp"

namespace vendilox::platform::files {

namespace {

std::atomic<faults::TFaultHook> faultHook{nullptr};

}  // namespace

namespace faults {

void SetFaultHook(TFaultHook hook) {
    faultHook.store(hook);
}

bool Faulted(TStep step) {
    const TFaultHook hook = faultHook.load();
    return hook != nullptr && hook(step);
}

}  // namespace faults

TFile::TFile(TFile&& other) noexcept : handle_(std::exchange(other.handle_, kClosed)) {}

TFile& TFile::operator=(TFile&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, kClosed);
    }
    return *this;
}

TFile::~TFile() {
    Close();
}

bool TFile::Write(std::string_view bytes) {
    if (!IsOpen())
        return false;
    const std::int64_t start = Position();
    if (WriteAll(bytes))
        return true;
    CutBackTo(start);
    return false;
}

bool TFile::WriteThrough(std::string_view bytes) {
    if (!IsOpen())
        return false;
    const std::int64_t start = Position();
    if (WriteAll(bytes) && Flush())
        return true;
    // The bytes may be in the system's cache although they never reached the file; they are cut
    // off again so that what the file holds is what was there before this call.
    CutBackTo(start);
    return false;
}

bool TFile::Flush() {
    if (!IsOpen() || faults::Faulted(faults::TStep::Flush))
        return false;
    return FlushToDevice();
}

}  // namespace vendilox::platform::files
