/*
 * Converts between the program's Windows-1250 bytes and the UTF-16 of the wide Windows functions,
 * always naming code page 1250, and turns a system error code into a one-line message.
 */
#include "platform/win32/text.hpp"

#include <windows.h>

#include "platform/core/form1.hpp"

namespace vendilox::platform::win32 {

std::wstring Wide(std::string_view cp1250Text) {
    // Returns early because the conversion functions fail on a length of zero.
    if (cp1250Text.empty())
        return {};
    const int size = static_cast<int>(cp1250Text.size());
    // Called first without a buffer, it only reports how many UTF-16 units are needed. The second
    // call fills a string of exactly that size, and a failed count gives an empty text.
    const int length = ::MultiByteToWideChar(1250, 0, cp1250Text.data(), size, nullptr, 0);
    if (length <= 0)
        return {};
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(1250, 0, cp1250Text.data(), size, text.data(), length);
    return text;
}

std::string Narrow(std::wstring_view text) {
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    const int length = ::WideCharToMultiByte(1250, WC_NO_BEST_FIT_CHARS, text.data(), size, nullptr,
                                             0, nullptr, nullptr);
    if (length <= 0)
        return {};
    std::string bytes(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(1250, WC_NO_BEST_FIT_CHARS, text.data(), size, bytes.data(), length,
                          nullptr, nullptr);
    return bytes;
}

std::wstring DisplayText(std::string_view cp1250Text, bool controlPictures) {
    const std::u16string text = core::DisplayText(cp1250Text, controlPictures);
    // Each UTF-16 unit becomes one 16-bit wchar_t on Windows, so surrogate pairs pass through
    // unchanged.
    return std::wstring(text.begin(), text.end());
}

std::string SystemErrorText(unsigned long code) {
    wchar_t* buffer = nullptr;
    // FormatMessageW allocates the buffer itself, hence the address of the pointer cast to the
    // pointer type. The buffer must be released with LocalFree.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring message = length > 0 && buffer != nullptr ? std::wstring(buffer, length) : L"";
    if (buffer != nullptr)
        ::LocalFree(buffer);
    // Trailing periods, blanks and line ends are stripped. A message ending in ".\r\n" for code 2
    // gives the bare sentence followed by " (2)".
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                                message.back() == L' ' || message.back() == L'.')) {
        message.pop_back();
    }
    if (message.empty())
        return "system error " + std::to_string(code);
    return Narrow(message) + " (" + std::to_string(code) + ")";
}

}  // namespace vendilox::platform::win32
