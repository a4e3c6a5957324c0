// The program's application manifest as the system reads it when it starts the program: resource
// 1 of type RT_MANIFEST in the executable, taken into an activation context made from it.
#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "program_manifest.hpp"

namespace vendilox::platform::win32 {
namespace {

// VENDILOX_ECR_EXE: the program, by its path under Wine (tests/platform/CMakeLists.txt).
class Win32ManifestTest : public testing::Test {
  protected:
    void SetUp() override {
        ACTCTXW context{};
        context.cbSize = sizeof context;
        context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
        context.lpSource = VENDILOX_ECR_EXE;
        context.lpResourceName = CREATEPROCESS_MANIFEST_RESOURCE_ID;
        context_ = ::CreateActCtxW(&context);
        ASSERT_NE(context_, INVALID_HANDLE_VALUE)
            << "no manifest the system can read in the program, error " << ::GetLastError();
    }

    void TearDown() override {
        if (context_ != INVALID_HANDLE_VALUE)
            ::ReleaseActCtx(context_);
    }

    // A windowsSettings value of the manifest; empty when it has none.
    std::wstring Setting(const wchar_t* space, const wchar_t* name) const {
        wchar_t value[64] = {};
        SIZE_T written = 0;
        if (!::QueryActCtxSettingsW(0, context_, space, name, value, 64, &written))
            return {};
        return value;
    }

    HANDLE context_ = INVALID_HANDLE_VALUE;
};

TEST_F(Win32ManifestTest, MakesTheProgramAwareOfTheDisplaysDpiAndOfLongPaths) {
    // The namespace of 2005 is the one asked for without a namespace.
    EXPECT_EQ(Setting(nullptr, L"dpiAware"), L"true");
    EXPECT_EQ(Setting(L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"longPathAware"),
              L"true");
}

TEST_F(Win32ManifestTest, NamesWindows7To11AsSupported) {
    std::vector<char> buffer(4096);
    SIZE_T needed = 0;
    ASSERT_TRUE(::QueryActCtxW(0, context_, nullptr, CompatibilityInformationInActivationContext,
                               buffer.data(), buffer.size(), &needed));
    // Newer systems give each element a field more than older headers know of, so the elements
    // are found by their GUIDs in what the system wrote rather than by the headers' layout.
    buffer.resize(needed);
    const auto* info =
        reinterpret_cast<const ACTIVATION_CONTEXT_COMPATIBILITY_INFORMATION*>(buffer.data());
    EXPECT_EQ(info->ElementCount, 4u);
    for (const wchar_t* system : {
             L"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // Windows 7
             L"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // Windows 8
             L"{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // Windows 8.1
             L"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // Windows 10 and 11
         }) {
        GUID id{};
        ASSERT_EQ(::CLSIDFromString(system, &id), S_OK);
        const auto* bytes = reinterpret_cast<const char*>(&id);
        EXPECT_NE(std::search(buffer.begin(), buffer.end(), bytes, bytes + sizeof id), buffer.end())
            << "not named: " << testing::PrintToString(std::wstring(system));
    }
}

// The common controls 6 would draw the memos' borders and scroll bars in another look than the
// window was designed with.
TEST_F(Win32ManifestTest, KeepsTheDesignedLookOfTheControls) {
    std::string manifest;
    ASSERT_NO_FATAL_FAILURE(test::ReadProgramManifest(manifest));
    EXPECT_EQ(manifest.find("Microsoft.Windows.Common-Controls"), std::string::npos);
}

}  // namespace
}  // namespace vendilox::platform::win32
