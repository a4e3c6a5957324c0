// The executable on Windows: the Win32 platform and the program's entry.
#include <windows.h>

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/query_output.hpp"
#include "control/Entry.hpp"
#include "control/LastRun.hpp"
#include "platform/unattended.hpp"
#include "platform/win32/entry.hpp"
#include "platform/win32/instance_guard.hpp"
#include "platform/win32/platform.hpp"
#include "platform/win32/text.hpp"

namespace {

// The output of the queries --last and --version: the answer on the standard output handle when
// the caller gave one (a program of the window subsystem has none unless redirected), the status
// lines of --last on standard error in unattended mode. A write that fails is dropped: the exit
// code still tells the answer.
class TQueryOutput final : public vendilox::app::TQueryOutputBase {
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
};

// A box before the platform exists (or when it could not be made): unattended, its line.
void ShowEarlyBox(const std::wstring& caption, const std::wstring& text) {
    using namespace vendilox::platform;
    if (UnattendedMode()) {
        UnattendedOutput output(&WriteStandardError);
        output.Post("box", win32::Narrow(caption) + ": " + win32::Narrow(text));
    } else {
        ::MessageBoxW(nullptr, text.c_str(), caption.c_str(),
                      win32::Win32MessageBox::Flags(TBoxIcon::Error, TBoxOwner::TaskModal));
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    using namespace vendilox::platform;
    // The version is asked for before anything else: it needs no path, no guard and no window.
    std::vector<std::string> params = win32::CommandLineParams();
    if (vendilox::IsVersionQuery(params)) {
        TQueryOutput().Answer(vendilox::VersionLine());
        return 0;
    }
    // The settings and the result file are found by the executable's path in Windows-1250; a
    // folder that the code page cannot name exactly would make every run fail at its files.
    const std::wstring module = win32::ModulePath();
    const std::optional<std::string> exePath = win32::Cp1250Path(module, &win32::ShortPath);
    if (!exePath) {
        ShowEarlyBox(L"Chyba", win32::UnnamableFolderText(module));
        return 1;
    }
    // The query needs no window: it is answered before the platform makes one.
    if (vendilox::IsLastRunQuery(params)) {
        win32::Win32InstanceGuard guard;
        TQueryOutput output;
        return vendilox::AnswerLastRun(guard, *exePath, output);
    }
    try {
        win32::Win32Platform platform;
        return vendilox::RunVendilox(platform, std::move(params), *exePath);
    } catch (const std::exception& e) {
        // The platform itself could not be set up (no window class, no window): there is no
        // application object to show it, so it is shown here, and the run is a failure.
        const std::string text = ExceptionText(e.what());
        ShowEarlyBox(L"Vendilox", win32::Wide(text));
        return 1;
    }
}
