// vendilox-rig: stages a run of the program the way the tests and the benchmark stage theirs, for
// the demo and for anyone who wants to try the program by hand. One command for now:
//
//   vendilox-rig stage DIR --tcp 127.0.0.1:PORT [OPTION]...
//
// puts a copy of the program into DIR (or takes the one that is there) and its settings file
// beside it, and prints the copy's path.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "program.hpp"
#include "protocol/cp1250.hpp"

namespace {

namespace fs = std::filesystem;
using vendilox::rig::Settings;
using vendilox::rig::Target;

// Printed only when -h or --help is the first argument; every usage error instead ends with a
// pointer to --help and exit status 2.
constexpr std::string_view kUsage =
    R"(Usage: vendilox-rig stage DIR (--tcp [127.0.0.1:]PORT | --serial PORT) [OPTION]...

Puts a copy of vendilox_ecr into DIR (made if missing) and its settings file vendilox_ecr.ini
beside it, as the end-to-end tests, the benchmark and scripts/demo stage a run: Windows-1250,
CR LF line ends, Host=127.0.0.1, the result file in DIR. Prints the copy's path.

  --tcp [127.0.0.1:]PORT  ConnectionType=TCP to the terminal on this loopback port
  --serial PORT           ConnectionType=Serial on this port (/dev/pts/3, COM3)
  --program PATH          the executable to copy (default: this build's vendilox_ecr); one
                          that is in DIR already (an unpacked package) stays as it is, and
                          only its settings file is written
  --windows               the program is the Windows one, run under Wine: PathToTxt names DIR
                          as Z:\...\ (give the .exe with --program)
  --timeout SECONDS       Timeout= (default 120)
  --crc-check             CRC_check=1
  --debug                 Debug=1
  --journal PATH          a [Journal] section with Path=PATH (an empty PATH turns it off)
  -h, --help              this text

Exit status: 0 staged, 1 it could not be staged, 2 a usage error.
)";

// A distinct type, so that main can tell a bad command line (exit status 2) from a failure while
// staging (exit status 1).
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Accepts only a whole non-negative decimal. std::stoi reports through used how many characters it
// took, so "80x" (2 of 3) fails. "-1" fails on the sign check, and a value beyond int throws and
// is turned into used = 0.
int Number(const std::string& option, const std::string& text) {
    std::size_t used = 0;
    int value = -1;
    try {
        value = std::stoi(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != text.size() || value < 0)
        throw UsageError(option + ": '" + text + "' is not a number");
    return value;
}

// A text for the settings file must survive the way to Windows-1250.
void CheckCodePage(const std::string& what, const std::string& text) {
    // Converts the text to Windows-1250 and back; when the round trip does not give the same text,
    // it is refused before anything is written.
    if (vendilox::Cp1250ToUtf8(vendilox::Utf8ToCp1250(text)) != text)
        throw std::runtime_error(what + " '" + text + "' cannot be written in Windows-1250");
}

int Stage(const std::vector<std::string>& args) {
    std::optional<fs::path> dir;
    Target target{VENDILOX_ECR};
    Settings settings;
    // Set by either --tcp or --serial; both write settings.tcp, so the last of them on the command
    // line decides the connection type.
    bool link = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Consumes the next argument by advancing i, so the loop skips it. The value is taken as
        // it stands, even when it is empty or begins with '-'.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size())
                throw UsageError(arg + " needs a value");
            return args[++i];
        };
        if (arg == "--tcp") {
            std::string port = value();
            if (port.rfind("127.0.0.1:", 0) == 0) {
                port = port.substr(10);
            } else if (port.find(':') != std::string::npos) {
                throw UsageError("--tcp: only 127.0.0.1 is staged, never another address");
            }
            settings.tcp = true;
            settings.tcpPort = Number("--tcp", port);
            link = true;
        } else if (arg == "--serial") {
            settings.tcp = false;
            settings.serialPort = value();
            link = true;
        } else if (arg == "--program") {
            target.program = value();
        } else if (arg == "--windows") {
            target.wine = "wine64";
        } else if (arg == "--timeout") {
            settings.timeoutS = Number(arg, value());
        } else if (arg == "--crc-check") {
            settings.crcCheck = true;
        } else if (arg == "--debug") {
            settings.debug = true;
        } else if (arg == "--journal") {
            settings.journal = value();
        } else if (!arg.empty() && arg[0] == '-') {
            throw UsageError("unknown option '" + arg + "'");
        } else if (dir) {
            throw UsageError("one directory only");
        } else {
            dir = arg;
        }
    }
    if (!dir)
        throw UsageError("stage needs a directory");
    if (!link)
        throw UsageError("stage needs --tcp or --serial");
    // The directory is made before the code-page checks, so a refused text still leaves it behind.
    // lexically_normal then drops . and .. parts, so "runs/../demo" ends as .../demo.
    fs::create_directories(*dir);
    *dir = fs::absolute(*dir).lexically_normal();
    settings.pathToTxt = target.NativeDir(*dir);
    CheckCodePage("the directory", *settings.pathToTxt);
    CheckCodePage("the serial port", settings.serialPort);
    if (settings.journal)
        CheckCodePage("the journal's path", *settings.journal);
    const fs::path inPlace = *dir / target.ExeName();
    std::error_code ec;
    // The error_code form yields false when the two paths are not the same existing file, errors
    // included. So only a program already at DIR's own executable path is kept, and every other
    // program is copied there.
    const fs::path copy = fs::equivalent(target.program, inPlace, ec)
                              ? inPlace
                              : vendilox::rig::InstallProgram(target, *dir);
    // Written in both cases, so a program already in DIR gets only its settings file.
    vendilox::rig::WriteSettings(target, *dir, settings);
    std::cout << copy.string() << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        // Help is recognised only as the first argument: "stage -h" reaches Stage, which refuses
        // -h as an unknown option with status 2.
        if (!args.empty() && (args[0] == "-h" || args[0] == "--help")) {
            std::cout << kUsage;
            return 0;
        }
        if (args.empty() || args[0] != "stage")
            throw UsageError(args.empty() ? "a command is needed"
                                          : "unknown command '" + args[0] + "'");
        return Stage({args.begin() + 1, args.end()});
    } catch (const UsageError& e) {
        std::cerr << "vendilox-rig: " << e.what() << " (see --help)\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "vendilox-rig: " << e.what() << "\n";
        return 1;
    }
}
