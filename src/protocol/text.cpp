/*
 * Implements the 1-based, byte-counting text helpers. There are two integer readers of different
 * strictness: the all-or-nothing one also takes hexadecimal forms, and the lenient one reads
 * response codes and saturates. The substring, insert and character-at helpers clamp out-of-range
 * positions or reject them. Case-insensitive comparison folds only ASCII letters.
 */
#include "text.hpp"

#include <limits>

namespace vendilox {

int HexDigitValue(char c) noexcept {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

namespace {

char AsciiLower(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

// Reads into a local and writes value only on success, so a false return leaves the caller's value
// as it was.
bool TryStrToInt(std::string_view text, std::int32_t& value) noexcept {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    std::string_view rest = text.substr(i);

    std::size_t hexStart = 0;
    // No sign is allowed before a hexadecimal prefix, and only blanks before the text are skipped,
    // so "60 " fails.
    if (!rest.empty() && (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X')) {
        hexStart = 1;
    } else if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
        hexStart = 2;
    }
    if (hexStart != 0) {
        std::string_view digits = rest.substr(hexStart);
        // A prefix with no digits, such as "$" or "0x", fails.
        if (digits.empty())
            return false;
        std::uint64_t v = 0;
        for (char c : digits) {
            int d = HexDigitValue(c);
            if (d < 0)
                return false;
            v = v * 16 + static_cast<std::uint64_t>(d);
            // Checking after every digit keeps v within 32 bits, so the 64-bit sum cannot
            // overflow. "$FFFFFFFF" passes and becomes -1 as a bit pattern.
            if (v > 0xFFFFFFFFull)
                return false;
        }
        value = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
        return true;
    }

    bool negative = false;
    std::size_t j = 0;
    if (j < rest.size() && (rest[j] == '+' || rest[j] == '-')) {
        negative = rest[j] == '-';
        ++j;
    }
    // An empty text or a lone sign fails.
    if (j == rest.size())
        return false;
    std::int64_t v = 0;
    for (; j < rest.size(); ++j) {
        char c = rest[j];
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
        // The bound is 2147483648 rather than the maximum so that "-2147483648" can still pass.
        if (v > 2147483648LL)
            return false;
    }
    if (negative)
        v = -v;
    // This rejects "+2147483648" and "2147483648", the one value the loop lets through that only
    // fits when negative.
    if (v > std::numeric_limits<std::int32_t>::max() ||
        v < std::numeric_limits<std::int32_t>::min())
        return false;
    value = static_cast<std::int32_t>(v);
    return true;
}

std::int32_t StrToInt(std::string_view text) {
    std::int32_t value = 0;
    if (!TryStrToInt(text, value)) {
        throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
    }
    return value;
}

// Unlike TryStrToInt, this skips tab, line feed, vertical tab, form feed and carriage return as
// well as blanks, and stops at the first non-digit instead of failing.
std::int32_t CodeValue(std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::int64_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Accumulation stops once v reaches 2^31, but later digits are still consumed.
        // "99999999999" stops at 9999999999 and saturates to 2147483647.
        if (v < 2147483648LL)
            v = v * 10 + (text[i] - '0');
    }
    if (negative)
        v = -v;
    if (v > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (v < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

std::string Substring(std::string_view text, std::int64_t start, std::int64_t count) {
    if (count <= 0)
        return {};
    if (start < 1) {
        // A start before the first character still counts the characters it skips.
        count += start - 1;
        start = 1;
        if (count <= 0)
            return {};
    }
    auto begin = static_cast<std::uint64_t>(start - 1);
    // substr clamps count to the end of the text, so only a start beyond the end needs this check.
    if (begin >= text.size())
        return {};
    return std::string(
        text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(count)));
}

std::string Insert(std::string_view piece, std::string_view text, std::int64_t position) {
    std::size_t at = 0;
    // A position of 1 or below inserts at the front. A position beyond the end is clamped to
    // text.size() and appends.
    if (position > 1) {
        at = static_cast<std::uint64_t>(position - 1) > text.size()
                 ? text.size()
                 : static_cast<std::size_t>(position - 1);
    }
    std::string out;
    out.reserve(text.size() + piece.size());
    out.append(text.substr(0, at));
    out.append(piece);
    out.append(text.substr(at));
    return out;
}

char CharAt(std::string_view text, std::int64_t position) {
    // The unsigned cast is reached only for positions of 1 or more, so it cannot wrap.
    if (position < 1 || static_cast<std::uint64_t>(position) > text.size())
        throw ERangeError();
    return text[static_cast<std::size_t>(position - 1)];
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) noexcept {
    if (prefix.size() > text.size())
        return false;
    return EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

bool EqualsNoCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Bytes from 0x80 up, the Windows-1250 accented letters among them, must match exactly.
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    }
    return true;
}

}  // namespace vendilox
