/*
 * Checks how LoadSettings turns the settings file beside the program into TSettings. The file name
 * is the executable path with its extension swapped for .ini. A missing file is written with
 * defaults in one replacement, and an existing file is only read and left byte for byte unchanged.
 * Parameterised cases start from Defaults and adjust only the fields a given file should change,
 * covering accepted values, fallbacks, byte-order marks and journal options. Further cases cover
 * files that cannot be written or are no plain file, and the path helpers, which split at either
 * separator.
 */
#include "control/Settings.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <ostream>
#include <string>

#include "control/IniFile.hpp"
#include "file_faults.hpp"
#include "ini_read_cases.hpp"
#include "temp_dir.hpp"

namespace vendilox {

// Field-by-field equality lets EXPECT_EQ compare whole TSettings values; any field added to
// TSettings must be added here and to PrintTo. Both sit in vendilox itself, not the unnamed
// namespace, so lookup by argument type finds them beside TSettings.
bool operator==(const TSettings& a, const TSettings& b) {
    return a.LinkType == b.LinkType && a.SerialPortName == b.SerialPortName &&
           a.TcpAddress == b.TcpAddress && a.TcpPort == b.TcpPort && a.TimeoutMs == b.TimeoutMs &&
           a.CrcCheck == b.CrcCheck && a.DebugMode == b.DebugMode && a.OutputPath == b.OutputPath &&
           a.JournalPath == b.JournalPath && a.JournalDays == b.JournalDays;
}

// gtest finds PrintTo by name and uses it to show both TSettings values when a comparison fails.
void PrintTo(const TSettings& s, std::ostream* os) {
    *os << "{LinkType " << s.LinkType << ", port '" << s.SerialPortName << "', host '"
        << s.TcpAddress << "', tcp port " << s.TcpPort << ", " << s.TimeoutMs << " ms, crc "
        << s.CrcCheck << ", debug " << s.DebugMode << ", output '" << s.OutputPath << "', journal '"
        << s.JournalPath << "' " << s.JournalDays << " days}";
}

namespace {

using test::ReadBytes;
using test::TTempDir;
using test::WriteBytes;

// The values a run takes when the file gives none of its own.
TSettings Defaults(const std::string& exeDirectory) {
    // JournalDays keeps whatever TSettings gives it, so cases that expect another count set it
    // themselves.
    TSettings s;
    s.LinkType = 0;
    s.SerialPortName = "COM1";
    s.TcpAddress = std::string(kDefaultTcpHost);
    s.TcpPort = 2050;
    // Milliseconds here, while the file stores seconds, so the written Timeout=120 gives 120000.
    s.TimeoutMs = 120000;
    s.CrcCheck = false;
    s.DebugMode = false;
    // PathToTxt is joined to the file name with no separator added, so the default directory must
    // end in one.
    s.OutputPath = exeDirectory + "vendilox.txt";
    s.JournalPath = exeDirectory + "journal/";
    return s;
}

TEST(LoadSettings, FirstRunWritesTheDefaultFileAndUsesTheDefaults) {
    TTempDir dir;
    // The trailing '/' is needed because every path here is built by plain concatenation.
    const std::string exeDirectory = dir.Path().string() + "/";
    TFileFaults faults;
    // With no extension on the name, .ini is appended rather than replacing anything.
    TSettings settings = LoadSettings(exeDirectory + "vendilox_ecr");

    EXPECT_EQ(settings, Defaults(exeDirectory));
    // Counted by TFileFaults: the default file must appear in a single replacement, never
    // half-written.
    EXPECT_EQ(faults.Replacements(), 1) << "the default file is written in one replacement";
    // The default file uses CRLF, holds the timeout in seconds, and has no Journal section.
    EXPECT_EQ(ReadBytes(dir.File("vendilox_ecr.ini")),
              "[Settings]\r\n"
              "ConnectionType=Serial\r\n"
              "Port=COM1\r\n"
              "PathToTxt=" +
                  exeDirectory +
                  "\r\n"
                  "Timeout=120\r\n"
                  "CRC_check=0\r\n"
                  "Debug=0\r\n"
                  "[TCP]\r\n"
                  "Host=192.168.1.100\r\n"
                  "Port=2050\r\n");
    // The next run reads the file it wrote and gets the same values.
    EXPECT_EQ(LoadSettings(exeDirectory + "vendilox_ecr"), settings);
}

// One existing settings file; Name becomes the test's name, and Adjust edits Defaults into what
// this file must yield.
struct TExistingCase {
    const char* Name;
    std::string Content;
    void (*Adjust)(TSettings&);  // the expected values, from the defaults
};

class LoadSettingsExistingTest : public ::testing::TestWithParam<TExistingCase> {};

TEST_P(LoadSettingsExistingTest, ReadsValuesAndLeavesTheFileAlone) {
    const TExistingCase& c = GetParam();
    TTempDir dir;
    const std::string exeDirectory = dir.Path().string() + "/";
    // pos.exe maps to pos.ini, so an existing extension is replaced, not kept.
    WriteBytes(dir.File("pos.ini"), c.Content);

    TSettings expected = Defaults(exeDirectory);
    c.Adjust(expected);
    EXPECT_EQ(LoadSettings(exeDirectory + "pos.exe"), expected);
    // Reading must not rewrite an existing file, even one that gives no values at all.
    EXPECT_EQ(ReadBytes(dir.File("pos.ini")), c.Content);
}

// Only the exact text TCP selects the TCP link; lower case or a quoted blank keeps serial. A value
// that fails to parse, or is negative, leaves the default, while 0 is kept. Timeout is read in
// seconds and may be hex: 0x3C is 60, so 60000 ms. 2147483 gives 2147483000 ms, but 2147484 would
// give 2147484000, past 2147483647, so the default stays. Debug takes any nonzero number as on.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadSettingsExistingTest,
    ::testing::Values(
        TExistingCase{"EmptyFileGivesAllDefaults", "", [](TSettings&) {}},
        TExistingCase{"TcpExactly", "[Settings]\r\nConnectionType=TCP\r\n",
                      [](TSettings& s) { s.LinkType = 1; }},
        TExistingCase{"TcpLowerCaseIsSerial", "[Settings]\r\nConnectionType=tcp\r\n",
                      [](TSettings&) {}},
        TExistingCase{"TcpWithQuotedBlankIsSerial", "[Settings]\r\nConnectionType=\" TCP\"\r\n",
                      [](TSettings&) {}},
        TExistingCase{"TcpHostAndPort", "[TCP]\r\nHost=127.0.0.1\r\nPort=9100\r\n",
                      [](TSettings& s) {
                          s.TcpAddress = "127.0.0.1";
                          // Port under [TCP] sets the TCP port; the same key under [Settings]
                          // names the serial port instead.
                          s.TcpPort = 9100;
                      }},
        TExistingCase{"EmptyHostIsEmpty", "[TCP]\r\nHost=\r\n",
                      [](TSettings& s) { s.TcpAddress = ""; }},
        TExistingCase{"TcpPortNotANumber", "[TCP]\r\nPort=abc\r\n", [](TSettings&) {}},
        TExistingCase{"SerialPortIsNotTcpPort", "[Settings]\r\nPort=9999\r\n",
                      [](TSettings& s) { s.SerialPortName = "9999"; }},
        TExistingCase{"TimeoutHex", "[Settings]\r\nTimeout=0x3C\r\n",
                      [](TSettings& s) { s.TimeoutMs = 60000; }},
        TExistingCase{"TimeoutZero", "[Settings]\r\nTimeout=0\r\n",
                      [](TSettings& s) { s.TimeoutMs = 0; }},
        TExistingCase{"TimeoutNotANumber", "[Settings]\r\nTimeout=abc\r\n", [](TSettings&) {}},
        TExistingCase{"TimeoutNegative", "[Settings]\r\nTimeout=-5\r\n", [](TSettings&) {}},
        TExistingCase{"TimeoutLargestThatFits", "[Settings]\r\nTimeout=2147483\r\n",
                      [](TSettings& s) { s.TimeoutMs = 2147483000; }},
        TExistingCase{"TimeoutMillisecondsOverflow", "[Settings]\r\nTimeout=2147484\r\n",
                      [](TSettings&) {}},
        TExistingCase{"DebugSeven", "[Settings]\r\nDebug=7\r\n",
                      [](TSettings& s) { s.DebugMode = true; }},
        TExistingCase{"DebugTrueIsNotANumber", "[Settings]\r\nDebug=true\r\n", [](TSettings&) {}},
        TExistingCase{"CrcCheckOn", "[Settings]\r\nCRC_check=1\r\n",
                      [](TSettings& s) { s.CrcCheck = true; }},
        TExistingCase{"PathWithSeparator", "[Settings]\r\nPathToTxt=D:\\Data\\\r\n",
                      [](TSettings& s) { s.OutputPath = "D:\\Data\\vendilox.txt"; }},
        TExistingCase{"PathWithoutSeparator", "[Settings]\r\nPathToTxt=D:\\Data\r\n",
                      [](TSettings& s) { s.OutputPath = "D:\\Datavendilox.txt"; }},
        // Saved by Notepad as UTF-8 or as "Unicode": the first section is read like any other.
        TExistingCase{"Utf8WithMark",
                      "\xEF\xBB\xBF[Settings]\r\nConnectionType=TCP\r\nPort=COM3\r\n",
                      [](TSettings& s) {
                          // A UTF-8 byte-order mark in front of the first section does not hide
                          // that section.
                          s.LinkType = 1;
                          s.SerialPortName = "COM3";
                      }},
        TExistingCase{"Utf16WithMark",
                      test::Utf16LeFile(u"[Settings]\r\nConnectionType=TCP\r\n[TCP]\r\n"
                                        u"Host=127.0.0.1\r\n"),
                      [](TSettings& s) {
                          // A UTF-16 little-endian file with its mark gives the same values as the
                          // same text in single bytes.
                          s.LinkType = 1;
                          s.TcpAddress = "127.0.0.1";
                      }},
        TExistingCase{"JournalPathAndDays", "[Journal]\r\nPath=D:\\Journal\\\r\nDays=7\r\n",
                      [](TSettings& s) {
                          // The journal path is taken as written; no separator is added to it.
                          s.JournalPath = "D:\\Journal\\";
                          s.JournalDays = 7;
                      }},
        TExistingCase{"JournalDaysZeroKeepsAll", "[Journal]\r\nPath=j/\r\nDays=0\r\n",
                      [](TSettings& s) {
                          // Days=0 is kept as given, unlike a negative count, which falls back to
                          // the default.
                          s.JournalPath = "j/";
                          s.JournalDays = 0;
                      }},
        TExistingCase{"JournalDaysNegativeOrNotANumber", "[Journal]\r\nPath=j/\r\nDays=-1\r\n",
                      [](TSettings& s) { s.JournalPath = "j/"; }},
        TExistingCase{"JournalDaysWithoutPathKeepsTheJournalBesideTheProgram",
                      "[Journal]\r\nDays=5\r\n", [](TSettings& s) { s.JournalDays = 5; }},
        TExistingCase{"JournalEmptyPathIsNoJournal", "[Journal]\r\nPath=\r\nDays=5\r\n",
                      [](TSettings& s) {
                          // An empty or blank path clears JournalPath, while Days is still read.
                          s.JournalPath.clear();
                          s.JournalDays = 5;
                      }},
        TExistingCase{"JournalBlankPathIsNoJournal", "[Journal]\r\nPath=  \r\n",
                      [](TSettings& s) { s.JournalPath.clear(); }}),
    [](const auto& info) { return std::string(info.param.Name); });

// The journal's folder is named with the separator the executable's path uses.
TEST(LoadSettings, JournalBesideTheProgramEndsInTheProgramsSeparator) {
    TTempDir dir;
    // On Windows the backslash leads into the folder "till"; elsewhere it is part of a name.
    std::filesystem::create_directory(dir.File("till"));
    // The last separator of either kind ends the directory; here that is the backslash.
    const std::string exe = dir.Path().string() + "/till\\vendilox_ecr.exe";
    // The journal folder ends in that backslash, not in the '/' that also appears in the path.
    EXPECT_EQ(LoadSettings(exe).JournalPath, dir.Path().string() + "/till\\journal\\");
    // The second call reads the default file the first one wrote and must give the same path.
    EXPECT_EQ(LoadSettings(exe).JournalPath, dir.Path().string() + "/till\\journal\\")
        << "read back from the default file it wrote";
}

TEST(LoadSettings, UnwritableDefaultFileRaisesErrorNamingIt) {
    TTempDir dir;
    // The directory does not exist, so the default file cannot be written there.
    const std::string exe = dir.File("missing/vendilox_ecr.exe");
    try {
        LoadSettings(exe);
        FAIL() << "no error";
    } catch (const EIniFileError& e) {
        // The message names the .ini path that could not be written, not the executable.
        EXPECT_EQ(std::string(e.what()),
                  "Unable to write to " + dir.File("missing/vendilox_ecr.ini"));
    }

    // A directory in the place of the file is no settings file, and cannot become one.
    std::filesystem::create_directory(dir.File("pos.ini"));
    EXPECT_THROW(LoadSettings(dir.File("pos.exe")), EIniFileError);
}

TEST(LoadSettings, PathThatIsNoPlainSettingsFileEndsTheRunAtOnce) {
    TTempDir dir;
    const std::string ini = dir.File("vendilox_ecr.ini");
    // True when LoadSettings refuses with the message naming the ini; false if it returns
    // normally.
    auto refused = [&] {
        try {
            LoadSettings(dir.File("vendilox_ecr.exe"));
        } catch (const EIniFileError& e) {
            EXPECT_EQ(std::string(e.what()), "Unable to write to " + ini);
            return true;
        }
        return false;
    };

    // The largest file still read is far larger than any settings file.
    WriteBytes(ini, "[Settings]\r\nTimeout=7\r\n" + std::string(TIniFile::kMaxFileBytes - 23, ';'));
    ASSERT_EQ(std::filesystem::file_size(ini), TIniFile::kMaxFileBytes);
    // The padding does not disturb parsing: Timeout=7 is 7 seconds, so 7000 ms.
    EXPECT_EQ(LoadSettings(dir.File("vendilox_ecr.exe")).TimeoutMs, 7000);
    WriteBytes(ini, std::string(TIniFile::kMaxFileBytes + 1, ';'));
    // One byte more is refused, with the same message as a file that cannot be written.
    EXPECT_TRUE(refused()) << "a file over the limit";
    EXPECT_EQ(std::filesystem::file_size(ini), TIniFile::kMaxFileBytes + 1) << "left as it was";

#ifndef _WIN32
    // A FIFO would block the first read for good, a device would give bytes without end.
    std::filesystem::remove(ini);
    // mkfifo must succeed, or the check below would test a missing file instead.
    ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0);
    EXPECT_TRUE(refused()) << "a FIFO";
    std::filesystem::remove(ini);
    // The path is now a link whose target is a device rather than a regular file.
    std::filesystem::create_symlink("/dev/zero", ini);
    EXPECT_TRUE(refused()) << "a link to a device";
#endif
}

// One path seen two ways: WithIni is the ChangeFileExt result, Directory the ExtractFilePath
// result.
struct TPathCase {
    const char* Name;
    const char* Path;
    const char* WithIni;
    const char* Directory;
};

class PathHelpersTest : public ::testing::TestWithParam<TPathCase> {};

TEST_P(PathHelpersTest, SplitAtEitherSeparator) {
    const TPathCase& c = GetParam();
    EXPECT_EQ(ChangeFileExt(c.Path, ".ini"), c.WithIni);
    EXPECT_EQ(ExtractFilePath(c.Path), c.Directory);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PathHelpersTest,
    ::testing::Values(
        TPathCase{"Windows", "C:\\POS\\vendilox_ecr.exe", "C:\\POS\\vendilox_ecr.ini", "C:\\POS\\"},
        TPathCase{"Posix", "/opt/pos/vendilox_ecr", "/opt/pos/vendilox_ecr.ini", "/opt/pos/"},
        TPathCase{"DotInPosixDirectory", "/opt/pos.d/prog", "/opt/pos.d/prog.ini", "/opt/pos.d/"},
        TPathCase{"DotInWindowsDirectory", "C:\\a.b\\prog", "C:\\a.b\\prog.ini", "C:\\a.b\\"},
        TPathCase{"MixedSeparators", "x\\y/z.exe", "x\\y/z.ini", "x\\y/"},
        TPathCase{"LastDotOnly", "archive.tar.gz", "archive.tar.ini", ""},
        TPathCase{"NameThatIsAllExtension", "/x/.hidden", "/x/.ini", "/x/"},
        TPathCase{"TrailingDot", "prog.", "prog.ini", ""},
        TPathCase{"DirectoryOnly", "dir/", "dir/.ini", "dir/"}, TPathCase{"Empty", "", ".ini", ""}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace vendilox
