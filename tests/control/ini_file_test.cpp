/*
 * Exercises TIniFile against real files in a temporary directory: integers and booleans read with
 * a fallback to the default, text found through the shared read cases, and writes that change only
 * the line they write while keeping line ends, encoding, permissions and the file's name. Each
 * test lays down the starting bytes with WriteBytes, drives a TIniFile on that path and compares
 * the bytes afterwards with ReadBytes. Reads answer from one loaded copy of the file, which a
 * write by the same object replaces with what is on disk, and a failed write raises EIniFileError
 * naming the path.
 */
#include "control/IniFile.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

#include "ini_read_cases.hpp"
#include "temp_dir.hpp"

namespace vendilox {
namespace {

using test::ReadBytes;
using test::TTempDir;
using test::WriteBytes;

// --- Integer and boolean reading -------------------------------------------------------------

struct TNumberCase {
    const char* Name;
    std::string Stored;                 // the value text in the file
    std::optional<std::int32_t> Value;  // nullopt: not an integer, the default is returned
};

class IniNumberTest : public ::testing::TestWithParam<TNumberCase> {};

TEST_P(IniNumberTest, ReadsIntegerAndBoolOrFallsBackToDefault) {
    const TNumberCase& c = GetParam();
    TTempDir dir;
    // One section S with key K and CRLF line ends, the value text placed exactly as the case
    // stores it, blanks and quotes included.
    WriteBytes(dir.File("a.ini"), "[S]\r\nK=" + c.Stored + "\r\n");
    TIniFile ini(dir.File("a.ini"));

    // A case with no value expects the default 99 back, so a fallback can be told apart from a
    // parsed number.
    EXPECT_EQ(ini.ReadInteger("S", "K", 99), c.Value.value_or(99));
    // Booleans follow the integer rule: a number gives true when nonzero, and anything else, even
    // the word true, gives back whichever default is passed, which the calls with false and true
    // tell apart.
    EXPECT_EQ(ini.ReadBool("S", "K", false), c.Value ? *c.Value != 0 : false);
    EXPECT_EQ(ini.ReadBool("S", "K", true), c.Value ? *c.Value != 0 : true);
}

// Hex is taken after 0x, $ or X; 0xFFFFFFFF fills 32 bits and reads as -1, while 0x100000000 and
// 2147483648 do not fit and fall back. Blanks around the text are allowed; inside quotes a leading
// blank still reads as 7 but a trailing one leaves no number.
INSTANTIATE_TEST_SUITE_P(
    Values, IniNumberTest,
    ::testing::Values(
        TNumberCase{"Decimal", "7", 7}, TNumberCase{"Zero", "0", 0}, TNumberCase{"One", "1", 1},
        TNumberCase{"MinusOne", "-1", -1}, TNumberCase{"PlusSign", "+4", 4},
        TNumberCase{"HexZeroX", "0x3C", 60}, TNumberCase{"HexDollar", "$ff", 255},
        TNumberCase{"HexX", "X10", 16}, TNumberCase{"HexAllBits", "0xFFFFFFFF", -1},
        TNumberCase{"HexTooWide", "0x100000000", std::nullopt},
        TNumberCase{"Max", "2147483647", std::numeric_limits<std::int32_t>::max()},
        TNumberCase{"BeyondMax", "2147483648", std::nullopt},
        TNumberCase{"Min", "-2147483648", std::numeric_limits<std::int32_t>::min()},
        TNumberCase{"Letters", "abc", std::nullopt}, TNumberCase{"Empty", "", std::nullopt},
        TNumberCase{"True", "true", std::nullopt}, TNumberCase{"Fraction", "1.5", std::nullopt},
        TNumberCase{"BlankBefore", " 7", 7}, TNumberCase{"BlankAfter", "7 ", 7},
        TNumberCase{"QuotedBlankBefore", "\" 7\"", 7},
        TNumberCase{"QuotedBlankAfter", "\"7 \"", std::nullopt}),
    [](const auto& info) { return std::string(info.param.Name); });

// --- Text reading ----------------------------------------------------------------------------

class IniReadStringTest : public ::testing::TestWithParam<test::TIniReadCase> {};

TEST_P(IniReadStringTest, FindsTheValue) {
    const test::TIniReadCase& c = GetParam();
    TTempDir dir;
    WriteBytes(dir.File("a.ini"), c.Content);
    EXPECT_EQ(TIniFile(dir.File("a.ini")).ReadString(c.Section, c.Key, test::kIniDefault),
              c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, IniReadStringTest, ::testing::ValuesIn(test::IniReadCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(IniReadString, MissingFileGivesDefault) {
    TTempDir dir;
    EXPECT_EQ(TIniFile(dir.File("none.ini")).ReadString("S", "K", "d"), "d");
    EXPECT_EQ(TIniFile(dir.File("none.ini")).ReadInteger("S", "K", 5), 5);
    // Reading through two objects on the missing path must not create the file.
    EXPECT_FALSE(std::filesystem::exists(dir.File("none.ini")));
}

// --- Writing ---------------------------------------------------------------------------------

// The settings are read key by key from one reading of the file: a change to the file after it
// is not seen, until the program itself writes to it.
TEST(IniReadString, LoadedFileAnswersUntilAWrite) {
    TTempDir dir;
    WriteBytes(dir.File("a.ini"), "[S]\r\nK=1\r\n");
    TIniFile ini(dir.File("a.ini"));
    ini.Load();
    WriteBytes(dir.File("a.ini"), "[S]\r\nK=2\r\n");
    EXPECT_EQ(ini.ReadString("S", "K", "none"), "1");
    ini.WriteString("S", "J", "x");
    // The write of J reloaded the file from disk before adding its key, so K now answers 2 from
    // the rewritten file and J answers from the write.
    EXPECT_EQ(ini.ReadString("S", "K", "none"), "2");
    EXPECT_EQ(ini.ReadString("S", "J", "none"), "x");
}

TEST(IniWrite, FirstWriteCreatesTheFileAndLeavesNothingElse) {
    TTempDir dir;
    TIniFile ini(dir.File("a.ini"));
    // The file does not exist before this first write; sections appear in the order first written,
    // booleans are stored as 1 and 0, and every line of a new file ends in CRLF.
    ini.WriteString("Settings", "A", "x");
    ini.WriteInteger("Settings", "B", -12);
    ini.WriteBool("Other", "C", true);
    ini.WriteBool("Other", "D", false);

    EXPECT_EQ(ReadBytes(dir.File("a.ini")),
              "[Settings]\r\nA=x\r\nB=-12\r\n[Other]\r\nC=1\r\nD=0\r\n");
    // Only a.ini may remain, so any file the write used on its way to replacing a.ini has to be
    // gone.
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        ++files;
    }
    EXPECT_EQ(files, 1) << "a temporary file was left behind";
}

struct TWriteCase {
    const char* Name;
    std::string Before;
    const char* Section;
    const char* Key;
    const char* Value;
    std::string After;
};

class IniWriteTest : public ::testing::TestWithParam<TWriteCase> {};

TEST_P(IniWriteTest, ChangesOnlyWhatItWrites) {
    const TWriteCase& c = GetParam();
    TTempDir dir;
    WriteBytes(dir.File("a.ini"), c.Before);
    TIniFile ini(dir.File("a.ini"));
    ini.WriteString(c.Section, c.Key, c.Value);
    EXPECT_EQ(ReadBytes(dir.File("a.ini")), c.After);
    // The read goes through the same object after its write; where the case writes key X into a
    // file spelling it x, reading X still gives 9, since keys match without regard to case.
    EXPECT_EQ(ini.ReadString(c.Section, c.Key, "<def>"), c.Value);
}

// The mixed file keeps LF lines, odd blanks, comments and a blank line between sections.
const std::string kMixed = "; settings of the till\n[A]\nx = 1\n; kept\n\n[B]  \r\n  y=2\r\n";

// Sections and keys match without regard to case; an update rewrites the line as key=value in the
// stored spelling and keeps that line's own end. A new key follows the last entry of its section,
// before comments and blank lines; new lines end in CRLF, and an unended last line gains one only
// when a line is appended after it. A line opening with [ but lacking ] starts no section. A file
// with the UTF-8 byte order mark is written in UTF-8, and a UTF-16LE file stays UTF-16LE.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniWriteTest,
    ::testing::Values(
        TWriteCase{"NewKeyAfterLastEntryOfItsSection", kMixed, "a", "z", "3",
                   "; settings of the till\n[A]\nx = 1\nz=3\r\n; kept\n\n[B]  \r\n  y=2\r\n"},
        TWriteCase{"UpdateInPlaceKeepsKeySpelling", kMixed, "A", "X", "9",
                   "; settings of the till\n[A]\nx=9\n; kept\n\n[B]  \r\n  y=2\r\n"},
        TWriteCase{"NewKeyInLastSection", kMixed, "B", "w", "",
                   "; settings of the till\n[A]\nx = 1\n; kept\n\n[B]  \r\n  y=2\r\nw=\r\n"},
        TWriteCase{"NewSectionAtTheEnd", kMixed, "C", "k", "v", kMixed + "[C]\r\nk=v\r\n"},
        TWriteCase{"SectionWithoutEntries", "[A]\r\n; note\r\n[B]\r\n", "A", "k", "v",
                   "[A]\r\nk=v\r\n; note\r\n[B]\r\n"},
        TWriteCase{"LastLineWithoutLineEnd", "[A]\r\nk=1", "A", "m", "2", "[A]\r\nk=1\r\nm=2\r\n"},
        TWriteCase{"NewSectionAfterUnendedLine", "[A]\r\nk=1", "B", "m", "2",
                   "[A]\r\nk=1\r\n[B]\r\nm=2\r\n"},
        TWriteCase{"UpdateOfUnendedLastLine", "[A]\r\nk=1", "A", "k", "22", "[A]\r\nk=22"},
        TWriteCase{"Windows1250Value", "", "S", "N", "\xC8\xE1stka", "[S]\r\nN=\xC8\xE1stka\r\n"},
        TWriteCase{"CrOnlyFileKeepsItsLineEnds", "[S]\rK=1\r", "S", "L", "2", "[S]\rK=1\rL=2\r\n"},
        TWriteCase{"NewSectionAfterCrOnlyFile", "[S]\rK=1\r", "T", "L", "2",
                   "[S]\rK=1\r[T]\r\nL=2\r\n"},
        TWriteCase{"NewKeyBelowOpenSectionLine", "[A]\r\nk=1\r\n[B\r\nm=2\r\n", "A", "n", "3",
                   "[A]\r\nk=1\r\n[B\r\nm=2\r\nn=3\r\n"},
        TWriteCase{"Utf8FileStaysUtf8", "\xEF\xBB\xBF[S]\r\nK=\xC4\x8D\r\n", "S", "N", "\xE8",
                   "\xEF\xBB\xBF[S]\r\nK=\xC4\x8D\r\nN=\xC4\x8D\r\n"},
        TWriteCase{"Utf16FileStaysUtf16", test::Utf16LeFile(u"[S]\r\nK=\u010D\r\n"), "S", "K",
                   "\xE1", test::Utf16LeFile(u"[S]\r\nK=\u00E1\r\n")}),
    [](const auto& info) { return std::string(info.param.Name); });

// Windows has no permission bits of this kind.
#ifndef _WIN32
TEST(IniWrite, KeepsThePermissionsOfTheFile) {
    TTempDir dir;
    WriteBytes(dir.File("a.ini"), "[S]\r\nK=1\r\n");
    // The file is given mode 0640 before the write, and the same mode is expected once the value
    // has changed.
    ASSERT_EQ(::chmod(dir.File("a.ini").c_str(), 0640), 0);
    TIniFile(dir.File("a.ini")).WriteString("S", "K", "2");
    struct stat info {};
    ASSERT_EQ(::stat(dir.File("a.ini").c_str(), &info), 0);
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and leaves out the
    // file type bits.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}
#endif

// The name reaches the system as the same text: in UTF-8 on Linux, in UTF-16 on Windows.
TEST(IniWrite, Windows1250PathIsTheSystemsNameOfTheSameText) {
    TTempDir dir;
    // The name is passed as Windows-1250 bytes; the check below looks for it under the UTF-8
    // spelling its literal holds.
    TIniFile ini(dir.File("nastaven\xED.ini"));
    ini.WriteString("S", "K", "v");
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / std::filesystem::path(u8"nastavení.ini")));
    EXPECT_EQ(ini.ReadString("S", "K", ""), "v");
}

TEST(IniWrite, FailureRaisesErrorNamingTheFile) {
    TTempDir dir;
    // Permission bits do not stop root, so the failures come from the paths themselves.
    const std::string inMissingDir = dir.File("missing/a.ini");
    // A missing parent directory makes the write fail, and the message is the fixed text followed
    // by the path exactly as passed.
    try {
        TIniFile(inMissingDir).WriteString("S", "K", "v");
        FAIL() << "no error";
    } catch (const EIniFileError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + inMissingDir);
    }

    // A directory at the file's path must also fail, and must stay a directory with nothing
    // written into it.
    std::filesystem::create_directory(dir.File("adir.ini"));
    EXPECT_THROW(TIniFile(dir.File("adir.ini")).WriteString("S", "K", "v"), EIniFileError);
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("adir.ini")));
    EXPECT_TRUE(std::filesystem::is_empty(dir.File("adir.ini")));
}

}  // namespace
}  // namespace vendilox
