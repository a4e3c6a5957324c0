#include "platform/core/command_line.hpp"

namespace vendilox::platform {

namespace {

// Blanks and tabs separate parameters; code 0 ends the command line as it ends a C string. Any
// other control byte stays in its parameter, where the checks refuse it, rather than quietly
// shifting the parameters after it.
bool IsSeparator(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

std::vector<std::string> SplitWindowsCommandLine(std::string_view commandLine) {
    commandLine = commandLine.substr(0, commandLine.find('\0'));
    std::vector<std::string> params;
    std::size_t i = 0;
    const std::size_t n = commandLine.size();
    for (;;) {
        // Separators and empty quoted parameters before the next parameter are skipped.
        for (;;) {
            while (i < n && IsSeparator(commandLine[i]))
                ++i;
            if (i + 1 < n && commandLine[i] == '"' && commandLine[i + 1] == '"') {
                i += 2;
                continue;
            }
            break;
        }
        if (i == n)
            break;
        std::string param;
        while (i < n && !IsSeparator(commandLine[i])) {
            if (commandLine[i] == '"') {
                // A quoted stretch runs to the next quote, or to the end of the command line.
                ++i;
                while (i < n && commandLine[i] != '"')
                    param.push_back(commandLine[i++]);
                if (i < n)
                    ++i;
            } else {
                param.push_back(commandLine[i++]);
            }
        }
        // Only a lone quote at the very end gives an empty parameter; it ends the list.
        if (param.empty())
            break;
        params.push_back(std::move(param));
    }
    return params;
}

std::vector<std::string> ParamsFromArgv(int argc, const char* const* argv) {
    std::vector<std::string> params;
    for (int i = 1; i < argc; ++i) {
        if (argv[i] != nullptr && argv[i][0] != '\0')
            params.emplace_back(argv[i]);
    }
    return params;
}

}  // namespace vendilox::platform
