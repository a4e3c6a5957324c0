// The version resources of the Windows executables, read as Properties > Details reads them:
// the fixed numbers and the texts of the language the resource names, through the system's
// version API.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "program_manifest.hpp"

namespace vendilox::platform::win32 {
namespace {

// VENDILOX_ECR_EXE, VENDILOX_TERMINAL_SIM_EXE: the executables by their paths under Wine;
// VENDILOX_PROJECT_VERSION: the version project() sets (tests/platform/CMakeLists.txt).
struct Executable {
    const char* name;
    const wchar_t* path;
    const wchar_t* file;  // OriginalFilename
};

void PrintTo(const Executable& e, std::ostream* os) {
    *os << e.name;
}

class VersionResourceTest : public testing::TestWithParam<Executable> {
  protected:
    void SetUp() override {
        DWORD ignored = 0;
        const DWORD size = ::GetFileVersionInfoSizeW(GetParam().path, &ignored);
        ASSERT_GT(size, 0u) << "no version resource, error " << ::GetLastError();
        data_.resize(size);
        ASSERT_TRUE(::GetFileVersionInfoW(GetParam().path, 0, size, data_.data()));
        // The texts are under the first language and code page that the translation names.
        struct Translation {
            WORD language, codePage;
        }* translation = nullptr;
        UINT length = 0;
        ASSERT_TRUE(::VerQueryValueW(data_.data(), L"\\VarFileInfo\\Translation",
                                     reinterpret_cast<void**>(&translation), &length) &&
                    length >= sizeof *translation);
        wchar_t block[64];
        swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translation->language,
                 translation->codePage);
        block_ = block;
    }

    // A text of the resource; empty when it has none.
    std::wstring Text(const wchar_t* name) {
        wchar_t* value = nullptr;
        UINT length = 0;
        if (!::VerQueryValueW(data_.data(), (block_ + name).c_str(),
                              reinterpret_cast<void**>(&value), &length) ||
            length == 0) {
            return {};
        }
        return std::wstring(value, length - 1);  // the length counts the terminating zero
    }

    std::vector<char> data_;
    std::wstring block_;
};

TEST_P(VersionResourceTest, CarriesTheProjectsVersionInNumbersAndTexts) {
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(data_.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) &&
                length == sizeof *fixed);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    for (const auto& [ms, ls] : {std::pair{fixed->dwFileVersionMS, fixed->dwFileVersionLS},
                                 std::pair{fixed->dwProductVersionMS, fixed->dwProductVersionLS}}) {
        EXPECT_EQ(std::to_wstring(HIWORD(ms)) + L"." + std::to_wstring(LOWORD(ms)) + L"." +
                      std::to_wstring(HIWORD(ls)),
                  VENDILOX_PROJECT_VERSION);
        EXPECT_EQ(LOWORD(ls), 0u);
    }
    EXPECT_EQ(Text(L"FileVersion"), VENDILOX_PROJECT_VERSION);
    EXPECT_EQ(Text(L"ProductVersion"), VENDILOX_PROJECT_VERSION);
}

TEST_P(VersionResourceTest, NamesTheFileTheProductAndItsMakers) {
    EXPECT_EQ(Text(L"OriginalFilename"), GetParam().file);
    EXPECT_EQ(Text(L"ProductName"), L"vendilox_ecr");
    EXPECT_EQ(Text(L"CompanyName"), L"vendilox_ecr developers");
    EXPECT_NE(Text(L"LegalCopyright").find(L"vendilox_ecr developers"), std::wstring::npos);
    EXPECT_NE(Text(L"FileDescription"), L"");
}

INSTANTIATE_TEST_SUITE_P(Executables, VersionResourceTest,
                         testing::Values(Executable{"Program", VENDILOX_ECR_EXE,
                                                    L"vendilox_ecr.exe"},
                                         Executable{"Simulator", VENDILOX_TERMINAL_SIM_EXE,
                                                    L"vendilox-terminal-sim.exe"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The application manifest names the program with the same version, in four parts.
TEST(ManifestIdentity, CarriesTheProjectsVersion) {
    std::string manifest;
    ASSERT_NO_FATAL_FAILURE(test::ReadProgramManifest(manifest));
    const std::wstring version = VENDILOX_PROJECT_VERSION;
    const std::string identity = "name=\"Vendilox.vendilox_ecr\" version=\"" +
                                 std::string(version.begin(), version.end()) + ".0\"";
    EXPECT_NE(manifest.find(identity), std::string::npos) << manifest;
}

}  // namespace
}  // namespace vendilox::platform::win32
