// The checks of the program's parameters. How the parameters are split from the command line
// is the system's (platform/core/command_line.hpp).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/application.hpp"
#include "platform/window.hpp"
#include "protocol/request.hpp"

namespace vendilox {

// Reads and checks the parameters into request. false: a check failed and was reported (box,
// exit code 1, end requested). Raises EConvertError when parameter 1 is not an integer. The
// parameters are Windows-1250; a character the code page lacks is cp1250::kUnrepresentable, which
// is refused like any control byte, in every parameter.
bool ReadCommandLine(const std::vector<std::string>& params, TTransactionRequest& request,
                     platform::IMessageBox& boxes, platform::IApplication& app,
                     platform::IStatusCaption& caption);

}  // namespace vendilox
