#include "protocol/card_mask.hpp"

#include <algorithm>

#include "protocol/frame.hpp"

namespace vendilox {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool EndsNumber(char c) {
    return c == FS || c == ETX || c == STX;
}

// A byte that does not cut a run of digits when it stands alone between two of them.
bool Separates(char c) {
    const auto b = static_cast<unsigned char>(c);
    return c == ' ' || c == '-' || ((b < 0x20 || b == 0x7F) && !EndsNumber(c));
}

// Whether the character at 1-based position `at` of a card number of `length` characters must
// be masked when it is a digit.
bool Hidden(std::size_t at, std::size_t length) {
    if (at > kCardNumberLength)
        return true;
    if (at < 7)
        return false;
    const std::size_t held = std::min(length, kCardNumberLength);
    return held >= 4 && at <= held - 4;
}

bool PassesLuhn(const char* digits, std::size_t count) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        unsigned d = static_cast<unsigned>(digits[count - 1 - i] - '0');
        if (i % 2 == 1) {
            d *= 2;
            if (d > 9)
                d -= 9;
        }
        sum += d;
    }
    return sum % 10 == 0;
}

// A P field's message starts: its tag is the 39th byte of a message.
constexpr unsigned kTagDistance = kBodyFramePos;

// The number's characters whose fate waits for the four after them.
constexpr std::size_t kFirstHidden = 7;
constexpr std::size_t kLastWaiting = kCardNumberLength - 4;
constexpr std::size_t kMinRun = 13;

}  // namespace

std::string MaskCardNumber(std::string_view number) {
    std::string out(number);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (IsDigit(out[i]) && Hidden(i + 1, out.size()))
            out[i] = '*';
    }
    return out;
}

std::string MaskCardNumbers(std::string_view bytes) {
    TCardMaskStream stream;
    stream.Append(bytes);
    stream.Finish();
    return stream.Take(stream.Pending());
}

void TCardMaskStream::Append(std::string_view bytes) {
    pending_.append(bytes);
    marks_.append(bytes.size(), '\0');
    for (char c : bytes)
        Scan(c);
    Advance();
}

void TCardMaskStream::Finish() {
    CloseField();
    EndRun();
    Advance();
}

void TCardMaskStream::Mark(std::uint64_t at, std::uint8_t bits) {
    // A byte already taken was written as it stood then.
    if (at < base_)
        return;
    char& mark = marks_[static_cast<std::size_t>(at - base_)];
    mark = static_cast<char>(static_cast<std::uint8_t>(mark) | bits);
}

void TCardMaskStream::Advance() {
    constexpr std::uint8_t kDecided = kFieldDecided | kRunDecided;
    while (settled_ < marks_.size() &&
           (static_cast<std::uint8_t>(marks_[settled_]) & kDecided) == kDecided) {
        ++settled_;
    }
}

void TCardMaskStream::CloseField() {
    if (!inField_)
        return;
    inField_ = false;
    // The characters still waiting are among the last four: they stay.
    const std::uint64_t from =
        fieldLength_ > 3 ? std::max<std::uint64_t>(kFirstHidden, fieldLength_ - 3) : kFirstHidden;
    const std::uint64_t to = std::min<std::uint64_t>(kLastWaiting, fieldLength_);
    for (std::uint64_t p = from; p <= to; ++p)
        Mark(fieldStart_ + p - 1, kFieldDecided);
}

void TCardMaskStream::EndRun() {
    if (!runOn_)
        return;
    runOn_ = false;
    const std::size_t held = std::min(runDigits_, kCardNumberLength);
    const bool card = !runZero_ && runDigits_ >= kMinRun && runDigits_ <= kCardNumberLength &&
                      PassesLuhn(digits_, runDigits_);
    for (std::size_t k = kFirstHidden; k <= held; ++k) {
        const bool hides = card && k + 4 <= runDigits_;
        Mark(at_[k - 1], hides ? kRunDecided | kRunHides : kRunDecided);
    }
}

void TCardMaskStream::Scan(char c) {
    const std::uint64_t i = next_++;
    const bool digit = IsDigit(c);

    // P fields.
    const bool start = i == 0 || c == STX || afterEtx_;
    starts_ = (starts_ << 1) | (start ? 1u : 0u);
    const bool tagAtBody = c == 'P' && ((starts_ >> kTagDistance) & 1u) != 0;
    bool fieldDecided = false;
    if (inField_) {
        if (EndsNumber(c) || tagAtBody) {
            CloseField();
        } else {
            const std::uint64_t p = ++fieldLength_;
            fieldDecided = true;
            if (digit && p >= kFirstHidden && p <= kLastWaiting)
                fieldDecided = false;  // waits for the four after it
            Mark(i, digit && p > kCardNumberLength ? kFieldDecided | kFieldHides : 0);
            // Four more characters: the one four back is in the middle of the number.
            if (p >= kFirstHidden + 4 && p - 4 <= kLastWaiting)
                Mark(fieldStart_ + p - 5, kFieldDecided | kFieldHides);
        }
    }
    if (!inField_) {
        fieldDecided = true;
        if ((afterFs_ && c == 'P') || tagAtBody) {
            inField_ = true;
            fieldStart_ = i + 1;
            fieldLength_ = 0;
        }
    }
    if (fieldDecided)
        Mark(i, kFieldDecided);
    afterFs_ = c == FS;
    afterEtx_ = c == ETX;

    // Runs of digits.
    if (c == STX) {
        EndRun();
        headerLeft_ = header::kLength;
        lastDigit_ = separated_ = false;
        Mark(i, kRunDecided);
        return;
    }
    if (headerLeft_ > 0) {
        if (c != FS && c != ETX) {
            --headerLeft_;
            Mark(i, kRunDecided);
            return;
        }
        headerLeft_ = 0;
    }
    if (digit) {
        if (!runOn_ || !(lastDigit_ || separated_)) {
            EndRun();
            runOn_ = true;
            runDigits_ = 0;
            runZero_ = c == '0';
        }
        const std::size_t k = ++runDigits_;
        if (k <= kCardNumberLength) {
            digits_[k - 1] = c;
            at_[k - 1] = i;
        }
        if (k < kFirstHidden || runZero_ || k > kCardNumberLength + 1)
            Mark(i, kRunDecided);
        if (k == kCardNumberLength + 1) {
            // Longer than any card number: none of it is one.
            for (std::size_t n = kFirstHidden; n <= kCardNumberLength; ++n)
                Mark(at_[n - 1], kRunDecided);
            Mark(i, kRunDecided);
        }
        lastDigit_ = true;
        separated_ = false;
        return;
    }
    Mark(i, kRunDecided);
    if (runOn_ && lastDigit_ && Separates(c)) {
        lastDigit_ = false;
        separated_ = true;
        return;
    }
    EndRun();
    lastDigit_ = separated_ = false;
}

std::string TCardMaskStream::Take(std::size_t count) {
    count = std::min(count, pending_.size());
    std::string taken = pending_.substr(0, count);
    constexpr std::uint8_t kDecided = kFieldDecided | kRunDecided;
    for (std::size_t i = 0; i < count; ++i) {
        const auto mark = static_cast<std::uint8_t>(marks_[i]);
        if (IsDigit(taken[i]) &&
            ((mark & kDecided) != kDecided || (mark & (kFieldHides | kRunHides)) != 0)) {
            taken[i] = '*';
        }
    }
    pending_.erase(0, count);
    marks_.erase(0, count);
    base_ += count;
    settled_ -= std::min(settled_, count);
    Advance();
    return taken;
}

}  // namespace vendilox
