/*
 * Converts Windows-1250 bytes to UTF-8, and UTF-8 or UTF-16 back to Windows-1250, one character at
 * a time through the header's table lookups. The byte-to-UTF-8 direction expands each byte to one
 * to three bytes. The other two directions emit exactly one byte per decoded character, so a
 * character the code page lacks takes one replacement byte.
 */
#include "cp1250.hpp"

namespace vendilox {

namespace {

// Writes at most three bytes, which is enough here: every code point that ToUnicode can return is
// below 0x10000. For example, 0x010D becomes 0xC4 0x8D.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

std::string Cp1250ToUtf8(std::string_view text) {
    std::string out;
    // This is only a size estimate, since high bytes grow to two or three bytes and the string
    // grows further when needed.
    out.reserve(text.size() + text.size() / 2);
    for (char c : text)
        AppendUtf8(out, cp1250::ToUnicode(static_cast<unsigned char>(c)));
    return out;
}

std::string Utf8ToCp1250(std::string_view text, char replacement) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = cp1250::DecodeUtf8(text, i);
        // A malformed byte decodes as U+FFFD, advances by one byte, and so becomes one replacement
        // byte.
        int byte = cp == 0xFFFD ? -1 : cp1250::FromUnicode(cp);
        out.push_back(byte < 0 ? replacement : static_cast<char>(byte));
    }
    return out;
}

std::string Utf16ToCp1250Strict(std::u16string_view text, char replacement) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            ++i;  // a pair: one character beyond the basic plane, which the code page lacks
            out.push_back(replacement);
            continue;
        }
        // A lone surrogate, high without its low or low without its high, is no character and
        // becomes replacement.
        int byte = cp >= 0xD800 && cp <= 0xDFFF ? -1 : cp1250::FromUnicode(cp);
        out.push_back(byte < 0 ? replacement : static_cast<char>(byte));
    }
    return out;
}

}  // namespace vendilox
