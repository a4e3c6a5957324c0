// The program's application manifest as its executable carries it: resource 1 of type
// RT_MANIFEST, read from the file without running it.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace vendilox::platform::win32::test {

// VENDILOX_ECR_EXE: the program, by its path under Wine (tests/platform/CMakeLists.txt). Call
// through ASSERT_NO_FATAL_FAILURE.
inline void ReadProgramManifest(std::string& manifest) {
    manifest.clear();
    HMODULE program = ::LoadLibraryExW(VENDILOX_ECR_EXE, nullptr,
                                       LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(program, nullptr);
    HRSRC found = ::FindResourceW(program, CREATEPROCESS_MANIFEST_RESOURCE_ID, RT_MANIFEST);
    if (found != nullptr) {
        const auto* data = static_cast<const char*>(::LockResource(::LoadResource(program, found)));
        manifest.assign(data, ::SizeofResource(program, found));
    }
    ::FreeLibrary(program);
    ASSERT_NE(found, nullptr) << "no manifest in the program";
}

}  // namespace vendilox::platform::win32::test
