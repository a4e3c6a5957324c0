// The executable on Windows: the Win32 platform and the program's entry.
#include <windows.h>

#include <exception>
#include <optional>
#include <string>

#include "control/Entry.hpp"
#include "platform/unattended.hpp"
#include "platform/win32/entry.hpp"
#include "platform/win32/platform.hpp"
#include "platform/win32/text.hpp"
#include "platform/win32/unattended_writer.hpp"

namespace {

// A box before the platform exists (or when it could not be made): unattended, its line.
void ShowEarlyBox(const std::wstring& caption, const std::wstring& text, UINT icon) {
    using namespace vendilox::platform;
    if (UnattendedMode()) {
        UnattendedOutput output(&win32::WriteStandardError);
        output.Post("box", win32::Narrow(caption) + ": " + win32::Narrow(text));
    } else {
        ::MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_OK | icon | MB_TASKMODAL);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    using namespace vendilox::platform;
    // The settings and the result file are found by the executable's path in Windows-1250; a
    // folder that the code page cannot name exactly would make every run fail at its files.
    const std::wstring module = win32::ModulePath();
    const std::optional<std::string> exePath = win32::Cp1250Path(module, &win32::ShortPath);
    if (!exePath) {
        ShowEarlyBox(L"Chyba", win32::UnnamableFolderText(module), MB_ICONERROR);
        return 1;
    }
    try {
        win32::Win32Platform platform;
        return vendilox::RunVendilox(platform, win32::CommandLineParams(), *exePath);
    } catch (const std::exception& e) {
        // The platform itself could not be set up (no window class, no window): there is no
        // application object to show it, so it is shown here, and the run is a failure.
        const std::string text = ExceptionText(e.what());
        ShowEarlyBox(L"Vendilox", win32::Wide(text), MB_ICONERROR);
        return 1;
    }
}
