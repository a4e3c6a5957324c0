// The unattended output on Windows: the lines go to the standard error handle.
#pragma once

#include <string_view>

namespace vendilox::platform::win32 {

// The raw write of the unattended output: all of bytes to the standard error handle with
// WriteFile, byte for byte, so that no CR is added as the C runtime's text mode would. false when
// the handle is missing or a write failed.
bool WriteStandardError(std::string_view bytes);

}  // namespace vendilox::platform::win32
