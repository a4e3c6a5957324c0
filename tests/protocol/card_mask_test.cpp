// Card numbers masked in frames and in streams of chunks: no stored byte may complete a card
// number, and every other byte of a frame must survive unchanged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/card_mask.hpp"
#include "support.hpp"

namespace vendilox {
namespace {

using test::MakeFrame;

const std::string kHeader = "B00187654321180816143005000100421A2B";

struct TNumberCase {
    const char* Name;
    std::string Number;
    std::string Masked;
};

class MaskCardNumberTest : public ::testing::TestWithParam<TNumberCase> {};

TEST_P(MaskCardNumberTest, KeepsFirstSixAndLastFour) {
    EXPECT_EQ(MaskCardNumber(GetParam().Number), GetParam().Masked);
    // The same number as a field of a frame: only the field changes.
    const std::string frame = MakeFrame(kHeader, {"R000", "P" + GetParam().Number, "B100"});
    EXPECT_EQ(MaskCardNumbers(frame),
              MakeFrame(kHeader, {"R000", "P" + GetParam().Masked, "B100"}));
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, MaskCardNumberTest,
    ::testing::Values(
        TNumberCase{"sixteen_digits", "4111111111111111", "411111******1111"},
        TNumberCase{"nineteen_digits", "6011000990139424123", "601100*********4123"},
        TNumberCase{"thirteen_digits", "4222222222222", "422222***2222"},
        TNumberCase{"already_masked", "411111******1111", "411111******1111"},
        TNumberCase{"masked_by_the_terminal_otherwise", "******1234", "******1234"},
        TNumberCase{"ten_characters_hide_nothing", "4111111111", "4111111111"},
        // The parser holds the first 19 characters; beyond them every digit is hidden.
        TNumberCase{"longer_than_the_parser_reads", "4111111111111111111222333",
                    "411111*********1111******"},
        TNumberCase{"blanks_and_letters_stay", "4111 1111 1111 1111", "4111 1*** **** 1111"},
        TNumberCase{"empty", "", ""}),
    [](const auto& info) { return std::string(info.param.Name); });

struct TBytesCase {
    const char* Name;
    std::string Bytes;
    std::string Masked;
};

class MaskCardNumbersTest : public ::testing::TestWithParam<TBytesCase> {};

TEST_P(MaskCardNumbersTest, MasksPFieldsAndCardNumbersWhereverTheyStand) {
    EXPECT_EQ(MaskCardNumbers(GetParam().Bytes), GetParam().Masked);
}

const std::string kFs(1, FS);

// A frame whose 38th byte is not FS: the parser takes its body from the 39th byte anyway.
std::string OddFrame(const std::string& body) {
    return STX + kHeader + "X" + body + FS + "R000" + ETX;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, MaskCardNumbersTest,
    ::testing::Values(
        // Digits in the header, in other fields and a 'P' that is not a tag stay, when they
        // are no card number.
        TBytesCase{"other_digits_stay",
                   MakeFrame(kHeader, {"B0000000012345678901", "L4111111111111112",
                                       "SP4111111111111112", "F12345678", "T00"}),
                   MakeFrame(kHeader, {"B0000000012345678901", "L4111111111111112",
                                       "SP4111111111111112", "F12345678", "T00"})},
        TBytesCase{"two_p_fields_the_last_unterminated",
                   kFs + "P4111111111111112" + kFs + "P5500000000000004",
                   kFs + "P411111******1112" + kFs + "P550000******0004"},
        // A card number outside a P field, of 16, 13 and 16 digits.
        TBytesCase{
            "card_number_in_another_field",
            MakeFrame(kHeader, {"L4111111111111111", "S4222222222222", "X6011000990139424"}),
            MakeFrame(kHeader, {"L411111******1111", "S422222***2222", "X601100******9424"})},
        TBytesCase{"card_number_in_free_bytes", "abc4111111111111111xyz", "abc411111******1111xyz"},
        TBytesCase{"one_blank_dash_or_zero_byte_does_not_cut_it",
                   "4111 1111 1111 1111|4111-1111-1111-1111|" + std::string("4111111\0"
                                                                            "111111111",
                                                                            17),
                   "4111 11** **** 1111|4111-11**-****-1111|" + std::string("411111*\0"
                                                                            "*****1111",
                                                                            17)},
        TBytesCase{"two_separators_cut_it", "4111  1111 1111 1111", "4111  1111 1111 1111"},
        // Luhn-valid, but too short, too long or with a leading zero: no card number.
        TBytesCase{"twelve_digits", "411111111113", "411111111113"},
        TBytesCase{"twenty_digits", "41111111111111111113", "41111111111111111113"},
        TBytesCase{"leading_zero", "B04111111111111111", "B04111111111111111"},
        // The header's fields run together; that is no card number, Luhn-valid or not.
        TBytesCase{"header_digits_stay", MakeFrame("B001        2612111658320000004B8FBF", {"T00"}),
                   MakeFrame("B001        2612111658320000004B8FBF", {"T00"})},
        // The parser's P field at the 39th byte whatever the 38th is, with a number that fails
        // the Luhn check.
        TBytesCase{"p_field_at_the_body_without_fs", OddFrame("P4111111111111112"),
                   OddFrame("P411111******1112")},
        TBytesCase{"p_field_at_the_body_of_a_message_after_etx",
                   std::string(1, ETX) + std::string(38, 'A') + "P4111111111111112" + kFs,
                   std::string(1, ETX) + std::string(38, 'A') + "P411111******1112" + kFs}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ParsersCardNumberTest, MaskedShowsNoMoreThanTheMaskedField) {
    const std::string field = "4111111111111111111222333";
    const std::string maskedField = MaskCardNumber(field);
    EXPECT_EQ(MaskCardNumber(field.substr(0, kCardNumberLength)),
              maskedField.substr(0, kCardNumberLength));
}

// The stream, cut at every pair of places: what comes out, in order, is the whole masked, and
// nothing comes out before the number around it has ended.
TEST(TCardMaskStreamTest, AnyCutGivesTheWholeMaskedOnce) {
    const std::string stream =
        MakeFrame("B00187654321180816143005000000000000", {}) +
        MakeFrame(kHeader, {"R000", "P4111111111111111", "F12345678", "P5500000000000004"}) +
        MakeFrame(kHeader, {"L4111 1111 1111 1111", "S4222222222222", "B4111111111111112"}) + STX +
        kHeader + "XP4111111111111112" + FS + ETX;
    const std::string whole = MaskCardNumbers(stream);
    for (std::size_t a = 0; a <= stream.size(); ++a) {
        for (std::size_t b = a; b <= stream.size(); ++b) {
            TCardMaskStream s;
            std::string out;
            for (const std::string& chunk :
                 {stream.substr(0, a), stream.substr(a, b - a), stream.substr(b)}) {
                s.Append(chunk);
                out += s.Take(s.Settled());
            }
            ASSERT_EQ(s.Pending(), 0u) << a << " " << b;
            ASSERT_EQ(out, whole) << a << " " << b;
        }
    }
}

// Over TCP a chunk ends at its first zero byte for the program: it reads the P field below across
// two such gaps, as "P4111111111111112", a number that fails the Luhn check. The journal keeps
// every byte, and masks the number as the program reads it.
TEST(TCardMaskStreamTest, NumberReadAcrossTheRestOfChunksAfterAZeroByteIsMasked) {
    const std::vector<std::string> chunks = {
        STX + kHeader + FS + "R000" + FS + std::string("\0junk", 5),
        std::string("P41111111\0xyz", 13), std::string("11111112") + FS + "T00" + ETX};
    const std::vector<std::string> masked = {chunks[0], std::string("P411111**\0xyz", 13),
                                             std::string("****1112") + FS + "T00" + ETX};
    TCardMaskStream s;
    std::string out;
    for (const std::string& chunk : chunks) {
        s.Append(chunk);
        out += s.Take(s.Settled());
    }
    EXPECT_EQ(s.Pending(), 0u);
    EXPECT_EQ(out, masked[0] + masked[1] + masked[2]);
}

TEST(TCardMaskStreamTest, HoldsAnOpenNumberAndMasksItWhenForced) {
    TCardMaskStream s;
    const std::string begin = std::string(1, FS) + "P4111111111";
    s.Append(begin);
    EXPECT_EQ(s.Settled(), 8u);  // FS, the tag and the number's first six
    // Taken before its end, the number shows only its first six.
    EXPECT_EQ(s.Take(s.Pending()), std::string(1, FS) + "P411111****");
    // Its rest, once it has ended, keeps the last four.
    s.Append(std::string("111111") + ETX);
    EXPECT_EQ(s.Settled(), 7u);
    EXPECT_EQ(s.Take(s.Settled()), std::string("**1111") + ETX);
}

struct TEndlessCase {
    const char* Name;
    std::string Opening;
    std::string Repeated;
};

class EndlessStreamTest : public ::testing::TestWithParam<TEndlessCase> {};

// A terminal that sends megabytes of digits: whatever they look like, only a few bytes wait for
// their fate, and the digits the parser would take for a card number's middle are masked.
TEST_P(EndlessStreamTest, OnlyAFewBytesWait) {
    constexpr std::size_t kChunk = 4000;
    constexpr std::size_t kTotal = 4'000'000;
    std::string chunk;
    while (chunk.size() < kChunk)
        chunk += GetParam().Repeated;
    chunk.resize(kChunk);

    TCardMaskStream s;
    s.Append(GetParam().Opening);
    std::string out = s.Take(s.Settled());
    std::string whole = GetParam().Opening;
    for (std::size_t sent = 0; sent < kTotal; sent += kChunk) {
        s.Append(chunk);
        whole += chunk;
        out += s.Take(s.Settled());
        ASSERT_LE(s.Pending(), 40u) << "after " << sent + kChunk << " bytes";
    }
    s.Finish();
    out += s.Take(s.Settled());
    EXPECT_EQ(s.Pending(), 0u);
    EXPECT_TRUE(out == MaskCardNumbers(whole)) << "differs from the stream masked at once";
}

INSTANTIATE_TEST_SUITE_P(
    Streams, EndlessStreamTest,
    ::testing::Values(TEndlessCase{"OpenPField", std::string(1, FS) + "P", "1234567890"},
                      TEndlessCase{"DigitsAlone", "S", "4111111111111111"},
                      TEndlessCase{"DigitsWithBlanks", "S", "4111 "},
                      TEndlessCase{"CardNumbersOneAfterTheOther", "S", "4111111111111111 | "},
                      TEndlessCase{"FramesWithoutEnd", std::string(1, STX), kHeader + "P41111"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(OpenPFieldTest, HidesEveryDigitAfterTheParsersNineteen) {
    TCardMaskStream s;
    s.Append(std::string(1, FS) + "P");
    std::string out = s.Take(s.Settled());
    for (int i = 0; i < 100; ++i) {
        s.Append("1234567890");
        out += s.Take(s.Settled());
    }
    EXPECT_EQ(out.substr(0, 31), std::string(1, FS) + "P123456*********6789**********");
    EXPECT_EQ(out.find_first_of("0123456789", 21), std::string::npos);
}

}  // namespace
}  // namespace vendilox
