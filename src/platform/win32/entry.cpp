#include "platform/win32/entry.hpp"

#include <windows.h>

#include <algorithm>

#include "platform/core/command_line.hpp"
#include "platform/win32/text.hpp"
#include "protocol/cp1250.hpp"

namespace vendilox::platform::win32 {

namespace {

// The Windows-1250 bytes of a text of the system, or nothing when a character does not convert.
std::optional<std::string> Exact(std::wstring_view text) {
    std::string bytes = Utf16ToCp1250Strict(
        std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()),
        cp1250::kUnrepresentable);
    if (bytes.find(cp1250::kUnrepresentable) != std::string::npos)
        return std::nullopt;
    return bytes;
}

}  // namespace

std::vector<std::string> CommandLineParams() {
    const std::wstring_view line = ::GetCommandLineW();
    std::vector<std::string> params = SplitWindowsCommandLine(Utf16ToCp1250Strict(
        std::u16string_view(reinterpret_cast<const char16_t*>(line.data()), line.size()),
        cp1250::kUnrepresentable));
    if (!params.empty())
        params.erase(params.begin());  // the program name
    return params;
}

std::wstring ModulePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        if (path.size() >= 32768)
            return {};
        path.resize(path.size() * 2);
    }
}

std::wstring ShortPath(const std::wstring& path) {
    const DWORD size = ::GetShortPathNameW(path.c_str(), nullptr, 0);
    if (size == 0)
        return {};
    std::wstring shortPath(size, L'\0');
    const DWORD length = ::GetShortPathNameW(path.c_str(), shortPath.data(), size);
    if (length == 0 || length >= size)
        return {};
    shortPath.resize(length);
    return shortPath;
}

std::optional<std::string> Cp1250Path(
    const std::wstring& path, const std::function<std::wstring(const std::wstring&)>& shortPath) {
    if (std::optional<std::string> exact = Exact(path))
        return exact;
    // With a character that the code page lacks the program could never open its own files by
    // that name. The folder's short name is plain letters, where the volume has short names; the
    // file's own name stays, since the settings file is named after it.
    const std::size_t slash = path.rfind(L'\\');
    if (slash == std::wstring::npos)
        return std::nullopt;
    const std::optional<std::string> name = Exact(std::wstring_view(path).substr(slash));
    if (!name)
        return std::nullopt;
    const std::wstring alias = shortPath(path.substr(0, slash));
    if (alias.empty())
        return std::nullopt;
    const std::optional<std::string> folder = Exact(alias);
    if (!folder)
        return std::nullopt;
    return *folder + *name;
}

std::wstring UnnamableFolderText(std::wstring_view path) {
    const std::wstring_view folder = path.substr(0, std::min(path.size(), path.rfind(L'\\')));
    return Wide("Název složky programu \""_w1250) + std::wstring(folder) +
           Wide(
               "\" obsahuje znaky, které kódování Windows-1250 nezná, a složka nemá krátký "
               "název (8.3). Program v ní nenajde nastavení ani nezapíše výsledek. Přesuňte "
               "program do složky s jiným názvem."_w1250);
}

}  // namespace vendilox::platform::win32
