// The process entry: single-instance guard, application title, main window, message loop,
// exit code.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"

namespace vendilox {

// The name of the single-instance guard, which a run and the --last query both take.
inline constexpr std::string_view kInstanceName = "vendilox_ecr";

// "vendilox_ecr --version", like --last a parameter that no run can have: whether the parameters
// ask for it, and the one line it prints, "vendilox_ecr" and the version. It is answered before
// any guard, file or window, so that a till can ask which version it has while a run goes on.
bool IsVersionQuery(const std::vector<std::string>& params);
std::string VersionLine();

// Runs the program on a platform backend and returns the process exit code. params are the
// command-line parameters without the program name; exePath is the executable's own full path.
// Both are Windows-1250.
int RunVendilox(platform::IPlatform& platform, std::vector<std::string> params,
                std::string exePath);

}  // namespace vendilox
