// The executable on Linux: the Qt application, the Qt platform, and the program's entry.
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>

#include <cerrno>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "app/query_output.hpp"
#include "control/Entry.hpp"
#include "control/LastRun.hpp"
#include "platform/core/command_line.hpp"
#include "platform/linux/instance_guard.hpp"
#include "platform/linux/platform.hpp"
#include "platform/unattended.hpp"
#include "protocol/cp1250.hpp"

namespace {

// The executable's own full path, in Windows-1250 like every text of the program; empty when the
// system does not tell it.
std::string ExecutablePath() {
    std::unique_ptr<char, decltype(&::free)> path(::realpath("/proc/self/exe", nullptr), &::free);
    return path ? vendilox::Utf8ToCp1250(path.get()) : std::string();
}

// A parameter in the system's UTF-8 becomes Windows-1250, so that a Czech invoice number is
// measured and sent as the terminal expects it. A character that Windows-1250 lacks, or bytes
// that are not UTF-8, become the code that the parameter checks refuse, never bytes that the
// terminal would read as other characters.
std::string ParameterToCp1250(const std::string& argument) {
    return vendilox::Utf8ToCp1250(argument, vendilox::cp1250::kUnrepresentable);
}

// The output of the queries --last and --version: the answer on standard output, the status lines
// of --last on standard error in unattended mode. A write that fails is dropped: the exit code
// still tells the answer.
class TQueryOutput final : public vendilox::app::TQueryOutputBase {
  public:
    void Answer(std::string_view utf8Line) override {
        std::string line(utf8Line);
        line += '\n';
        std::string_view rest = line;
        while (!rest.empty()) {
            const ssize_t written = ::write(STDOUT_FILENO, rest.data(), rest.size());
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return;
            rest.remove_prefix(static_cast<std::size_t>(written));
        }
    }
};

}  // namespace

int main(int argc, char* argv[]) {
    // A caller that stops reading the program's standard error (unattended mode) or a peer that
    // is gone must never end the run in the middle of a transaction: a write to a closed pipe
    // then fails with EPIPE instead of raising SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> params = vendilox::platform::ParamsFromArgv(argc, argv);
    for (std::string& param : params)
        param = ParameterToCp1250(param);
    // The queries need no window, so no toolkit either: they answer on a till without a display.
    if (vendilox::IsVersionQuery(params)) {
        TQueryOutput().Answer(vendilox::VersionLine());
        return 0;
    }
    if (vendilox::IsLastRunQuery(params)) {
        vendilox::platform::qt::SingleInstanceGuard guard;
        TQueryOutput output;
        return vendilox::AnswerLastRun(guard, ExecutablePath(), output);
    }
    // The command line belongs to the program: Qt gets only the program name, so that a
    // parameter can never be taken (and removed) as a toolkit option such as -style or -platform.
    static int qtArgc = 1;
    static char* qtArgv[] = {argv[0], nullptr};
    QApplication application(qtArgc, qtArgv);
    vendilox::platform::qt::QtPlatform platform;
    return vendilox::RunVendilox(platform, std::move(params), ExecutablePath());
}
