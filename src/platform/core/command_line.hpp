// How each system hands the program its parameters: the Windows command line split as the
// program splits it, and the argument vector of a POSIX process. Pure text work on Windows-1250
// bytes, so that the Windows rule is tested on every system.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vendilox::platform {

// Splits a Windows command line into its parameters, the program name first: blanks and tabs
// separate, and other control bytes stay in their parameter; double quotes group and are
// dropped; an empty quoted parameter is skipped.
std::vector<std::string> SplitWindowsCommandLine(std::string_view commandLine);

// The parameters of a POSIX process (argv without the program name); an empty argument is
// skipped as an empty quoted parameter is on Windows.
std::vector<std::string> ParamsFromArgv(int argc, const char* const* argv);

}  // namespace vendilox::platform
