// The small facilities of the Win32 backend: the instance guard, the serial port's name and
// failures, the clock, the unattended output, the code page at the system's edge.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/unattended.hpp"
#include "platform/win32/application.hpp"
#include "platform/win32/entry.hpp"
#include "platform/win32/instance_guard.hpp"
#include "platform/win32/serial_port.hpp"
#include "platform/win32/text.hpp"
#include "platform/win32/timer.hpp"
#include "support.hpp"

namespace vendilox::platform::win32 {
namespace {

using test::WaitUntil;

TEST(Win32InstanceGuardTest, NameIsHeldUntilReleased) {
    Win32InstanceGuard first, second;
    const std::string name = "vendilox_test_" + std::to_string(::GetCurrentProcessId());
    ASSERT_EQ(first.Create(name), ISingleInstanceGuard::TState::Owned);
    EXPECT_EQ(second.Create(name), ISingleInstanceGuard::TState::AlreadyExists);
    first.Release();
    EXPECT_EQ(second.Create(name), ISingleInstanceGuard::TState::Owned);
    // A zero byte would cut the name short and guard another one.
    EXPECT_EQ(first.Create(std::string("vendilox\0x", 10)),
              ISingleInstanceGuard::TState::Unavailable);
}

// The name lives in the global namespace, where every session of the machine meets it.
TEST(Win32InstanceGuardTest, NameIsGlobal) {
    Win32InstanceGuard guard;
    const std::string name = "vendilox_global_" + std::to_string(::GetCurrentProcessId());
    ASSERT_EQ(guard.Create(name), ISingleInstanceGuard::TState::Owned);
    const std::wstring global = L"Global\\" + Wide(name);
    HANDLE other = ::OpenMutexW(SYNCHRONIZE, FALSE, global.c_str());
    EXPECT_NE(other, nullptr) << "no mutex " << name << " in the global namespace";
    if (other != nullptr)
        ::CloseHandle(other);
    guard.Release();
}

// What CreateMutexW answered, as the guard takes it: another instance's mutex refuses this one
// also when it cannot be opened for lack of rights; only another failure leaves the run unguarded.
TEST(Win32InstanceGuardTest, SystemAnswersMapToTheGuardState) {
    using TState = ISingleInstanceGuard::TState;
    struct Row {
        bool handle;
        unsigned long error;
        TState state;
    };
    for (const Row& row : {Row{true, ERROR_SUCCESS, TState::Owned},
                           Row{true, ERROR_ALREADY_EXISTS, TState::AlreadyExists},
                           Row{false, ERROR_ACCESS_DENIED, TState::AlreadyExists},
                           Row{false, ERROR_INVALID_HANDLE, TState::Unavailable},
                           Row{false, ERROR_INVALID_NAME, TState::Unavailable},
                           Row{false, ERROR_PATH_NOT_FOUND, TState::Unavailable}}) {
        EXPECT_EQ(Win32InstanceGuard::StateOf(row.handle, row.error), row.state)
            << row.handle << " " << row.error;
    }
}

TEST(Win32SerialPortTest, NamesBeyondCom9GetTheDevicePrefix) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"COM1", "COM1"},          {"COM9", "COM9"},
        {"COM10", "\\\\.\\COM10"}, {"com255", "\\\\.\\com255"},
        {"COM012", "COM012"},      {"\\\\.\\COM12", "\\\\.\\COM12"},
        {"COMX1", "COMX1"},        {"LPT12", "LPT12"},
    };
    for (const auto& [name, system] : rows)
        EXPECT_EQ(Win32SerialPort::SystemName(name), system) << name;
}

TEST(Win32SerialPortTest, PortThatCannotBeOpenedRaisesAndStaysClosed) {
    test::RecordingApplication app;
    Win32SerialPort port(app);
    for (const char* name : {"COM231", "", "NUL"}) {
        port.SetPortName(name);
        EXPECT_THROW(port.Open(), ELinkError) << name;
        EXPECT_FALSE(port.IsOpen()) << name;
    }
    EXPECT_THROW(port.Write("x", 1), ELinkError);
    port.Close();  // harmless when closed
}

// A file opens like a port; GetCommState is what refuses it, and the handle is let go.
TEST(Win32SerialPortTest, FileThatIsNoPortIsRefusedByTheDriverQuery) {
    wchar_t dir[MAX_PATH], path[MAX_PATH];
    ASSERT_NE(::GetTempPathW(MAX_PATH, dir), 0u);
    ASSERT_NE(::GetTempFileNameW(dir, L"vdx", 0, path), 0u);
    test::RecordingApplication app;
    Win32SerialPort port(app);
    port.SetPortName(Narrow(path));
    try {
        port.Open();
        ADD_FAILURE() << "opened";
    } catch (const ELinkError& e) {
        EXPECT_NE(std::string(e.what()).find("cannot be set up"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(port.IsOpen());
    EXPECT_TRUE(::DeleteFileW(path)) << "the file is still held";
}

TEST(Win32ClockTest, BlockingWaitLastsAtLeastItsTimeByTheMonotonicClock) {
    Win32Clock clock;
    for (std::uint32_t ms : {1u, 16u, 50u}) {
        const std::uint64_t start = MonotonicNow();
        clock.BlockingWait(ms);
        EXPECT_GE(MonotonicNow() - start, std::uint64_t{ms} * 1000u) << ms << " ms";
    }
}

// The unattended lines reach standard error byte for byte: a line feed and no CR before it.
TEST(Win32UnattendedTest, WritesToStandardErrorWithoutACarriageReturn) {
    HANDLE read = nullptr, write = nullptr;
    ASSERT_TRUE(::CreatePipe(&read, &write, nullptr, 0));
    HANDLE saved = ::GetStdHandle(STD_ERROR_HANDLE);
    ::SetStdHandle(STD_ERROR_HANDLE, write);
    EXPECT_TRUE(WriteStandardError("log: \\x02N\xC3\xA1kup\n"));
    ::SetStdHandle(STD_ERROR_HANDLE, saved);
    ::CloseHandle(write);
    char buffer[256];
    DWORD length = 0;
    ASSERT_TRUE(::ReadFile(read, buffer, sizeof buffer, &length, nullptr));
    ::CloseHandle(read);
    EXPECT_EQ(std::string(buffer, length), "log: \\x02N\xC3\xA1kup\n");
}

// The executable's path as the program uses it: exact in Windows-1250, through the folder's short
// name where the long one has a character the code page lacks, or not at all.
TEST(Win32ExecutablePathTest, LongPathWhereItConvertsElseTheFoldersShortOne) {
    struct Row {
        const char* name;
        std::wstring path;
        std::wstring alias;  // what the system gives as the folder's short path
        std::optional<std::string> expected;
        bool asked;  // whether the short path is looked up
    };
    const std::wstring folder = L"C:\\\u041A\u0430\u0441\u0441\u0430";
    const std::wstring cyrillic = folder + L"\\vendilox_ecr.exe";
    const Row rows[] = {
        {"Plain", L"C:\\POS\\vendilox_ecr.exe", L"", "C:\\POS\\vendilox_ecr.exe", false},
        {"Czech", L"C:\\\u00DA\u010Dtenky\\vendilox_ecr.exe", L"",
         "C:\\\xDA\xE8tenky\\vendilox_ecr.exe", false},
        // The file keeps its name, after which the settings file is named.
        {"CyrillicWithShortName", cyrillic, L"C:\\BD8E~1", "C:\\BD8E~1\\vendilox_ecr.exe", true},
        {"CyrillicWithoutShortName", cyrillic, L"", std::nullopt, true},
        // A volume without short names gives the long path back.
        {"ShortNameIsTheLongOne", cyrillic, folder, std::nullopt, true},
        {"FileNameThatDoesNotConvert", L"C:\\POS\\\u0416.exe", L"C:\\POS", std::nullopt, false},
        {"Unknown", L"", L"", "", false},
    };
    for (const Row& row : rows) {
        bool asked = false;
        const auto shortPath = [&](const std::wstring& path) {
            asked = true;
            EXPECT_EQ(path, folder) << row.name;
            return row.alias;
        };
        EXPECT_EQ(Cp1250Path(row.path, shortPath), row.expected) << row.name;
        EXPECT_EQ(asked, row.asked) << row.name;
    }
}

TEST(Win32ExecutablePathTest, RefusalNamesTheFolder) {
    const std::wstring text = UnnamableFolderText(L"C:\\\u041A\u0430\\vendilox_ecr.exe");
    EXPECT_NE(text.find(L"\"C:\\\u041A\u0430\""), std::wstring::npos);
    EXPECT_EQ(text.find(L"vendilox_ecr.exe"), std::wstring::npos);
}

// A folder named in Cyrillic has a short name the program can use, under Wine as on a Windows
// volume that keeps short names.
TEST(Win32ExecutablePathTest, CyrillicFolderHasAShortNameThatConverts) {
    wchar_t temp[MAX_PATH];
    ASSERT_GT(::GetTempPathW(MAX_PATH, temp), 0u);
    const std::wstring folder = std::wstring(temp) + L"\u041A\u0430\u0441\u0441\u0430_" +
                                std::to_wstring(::GetCurrentProcessId());
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
    const std::optional<std::string> path = Cp1250Path(folder + L"\\vendilox_ecr.exe", &ShortPath);
    ::RemoveDirectoryW(folder.c_str());
    ASSERT_TRUE(path);
    EXPECT_EQ(Wide(*path).find(L'\u041A'), std::wstring::npos);
    EXPECT_EQ(path->substr(path->size() - 17), "\\vendilox_ecr.exe");
}

TEST(Win32TextTest, EveryWindows1250ByteSurvivesTheWayThroughUtf16) {
    std::string bytes;
    for (int b = 1; b < 256; ++b)
        bytes.push_back(static_cast<char>(b));
    const std::wstring wide = Wide(bytes);
    EXPECT_EQ(wide.size(), bytes.size());
    EXPECT_EQ(Narrow(wide), bytes);
    EXPECT_EQ(Wide("\x8A\xE8"), L"\u0160\u010D");  // Š č
    // A character the code page lacks is a question mark, never a look-alike.
    EXPECT_EQ(Narrow(L"\u00E5\u4E2D"), "??");
}

}  // namespace
}  // namespace vendilox::platform::win32
