// The executable on Windows: the Win32 platform and the program's entry.
#include <windows.h>

#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "control/Entry.hpp"
#include "control/LastRun.hpp"
#include "platform/unattended.hpp"
#include "platform/win32/entry.hpp"
#include "platform/win32/instance_guard.hpp"
#include "platform/win32/platform.hpp"
#include "platform/win32/text.hpp"
#include "platform/win32/unattended_writer.hpp"

namespace {

// The --last query's output: its answer on the standard output handle when the caller gave one
// (a program of the window subsystem has none unless redirected), its status lines on standard
// error in unattended mode. A write that fails is dropped: the exit code still tells the answer.
class TLastRunOutput final : public vendilox::ILastRunOutput {
  public:
    void Answer(std::string_view utf8Line) override {
        const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
        if (out == nullptr || out == INVALID_HANDLE_VALUE)
            return;
        std::string line(utf8Line);
        line += '\n';
        std::string_view rest = line;
        while (!rest.empty()) {
            DWORD written = 0;
            if (!::WriteFile(out, rest.data(), static_cast<DWORD>(rest.size()), &written,
                             nullptr) ||
                written == 0) {
                return;
            }
            rest.remove_prefix(written);
        }
    }
    void Status(vendilox::platform::TColor colour, std::string_view caption) override {
        if (!vendilox::platform::UnattendedMode())
            return;
        std::string line = colour == vendilox::platform::TColor::Blue ? "blue " : "red ";
        line += caption;
        vendilox::platform::win32::WriteUnattendedLine("status", line);
    }
};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    using namespace vendilox::platform;
    std::vector<std::string> params = win32::CommandLineParams();
    // The query needs no window: it is answered before the platform makes one.
    if (vendilox::IsLastRunQuery(params)) {
        win32::Win32InstanceGuard guard;
        TLastRunOutput output;
        return vendilox::AnswerLastRun(guard, win32::ExecutablePath(), output);
    }
    try {
        win32::Win32Platform platform;
        return vendilox::RunVendilox(platform, std::move(params), win32::ExecutablePath());
    } catch (const std::exception& e) {
        // The platform itself could not be set up (no window class, no window): there is no
        // application object to show it, so it is shown here, and the run is a failure.
        const std::string text = ExceptionText(e.what());
        if (UnattendedMode()) {
            win32::WriteUnattendedLine("box", "Vendilox: " + text);
        } else {
            ::MessageBoxW(nullptr, win32::Wide(text).c_str(), L"Vendilox",
                          win32::Win32MessageBox::Flags(TBoxIcon::Error, TBoxOwner::TaskModal));
        }
        return 1;
    }
}
