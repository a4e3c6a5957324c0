// Measures the real program end to end by playing the terminal itself on a loopback listener.
// Times are CLOCK_MONOTONIC: a frame leaves when its send returns, and arrives when the kernel
// stamped its first segment. Every run of the program gets a fresh directory with its own copy
// of the executable and its settings file.
//
// Figures:
//   startup            fork of the program to the first byte of its request, against two
//                      floors: the fork-to-exit time of a minimal Qt Widgets program that quits
//                      after its first paint, and the fork to the first byte of a minimal Qt
//                      Widgets program that shows a window and writes one byte on a loopback
//                      connection (the first-byte floor, the same road as the program's)
//   response_handling  last byte of the final response sent to the first byte of the
//                      confirmation, less the program's one-second pause before it answers
//   closing            confirmation received to process exit, less the four-second close timer
//   idle_cpu           CPU time per minute while the program waits for a terminal that never
//                      answers (its not-connected and close timers keep ticking meanwhile)
//   peak_memory        peak resident memory of a whole approved purchase, against the floor
//   windows_startup    the Windows program under Wine: start to the first byte of its request,
//                      against the start to the one byte of a minimal Win32 program under Wine
//                      that shows a window and writes one byte on a loopback connection
//   windows_exe_size   the size of the Windows executable
//
// The start-up runs go one at a time, taking turns with the two floors. The full transactions run
// several at a time, each in a network namespace of its own (the program refuses a second
// instance within one namespace), started at a fixed period so that the moments that are timed
// in one run never meet a start-up, a response or a close of another.
//
// What each file does: options (the command line), timed_io (the timed spawn and the
// kernel-stamped receive path), request_run (a run staged and started up to its request),
// startup, windows_startup, transaction, idle and workers (the measurements and how their runs
// are arranged), scheduler_time (what the system counted of a process), statistics, figures
// (targets and ratios) and table (the printed table and the files).
#include <unistd.h>

#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "clock.hpp"
#include "figures.hpp"
#include "options.hpp"
#include "request_run.hpp"
#include "rig.hpp"
#include "startup.hpp"
#include "statistics.hpp"
#include "table.hpp"
#include "windows_startup.hpp"
#include "workers.hpp"

namespace vendilox::bench {
namespace {

int Main(int argc, char* argv[]) {
    const std::optional<Options> parsed = ParseOptions(argc, argv);
    if (!parsed)
        return Usage();
    Options options = *parsed;
    for (const std::string* exe : {&options.program, &options.floor, &options.firstByteFloor}) {
        if (::access(exe->c_str(), X_OK) != 0) {
            std::cerr << "e2e_driver: " << *exe << " is not an executable\n";
            return 2;
        }
    }
    rig::Settings settings;
    if (options.journal == "off")
        settings.journal = "";
    const Program program{rig::Target{options.program}, settings};

    Samples samples;
    std::vector<std::string> errors;
    const Nanos began = Now();

    // The Windows program's start-up first, before the driver takes a network namespace of its
    // own: the driver's listener must be in the namespace of the prefix's server.
    std::optional<double> windowsExeKiB;
    if (options.Windows()) {
        const Program windowsProgram{
            rig::Target{options.windowsProgram, options.wine, options.winePrefix}, settings};
        const rig::Target windowsFloor{options.windowsFloor, options.wine, options.winePrefix};
        MeasureWindowsStartup(windowsProgram, windowsFloor, options.startupRuns, samples, errors);
        windowsExeKiB = ExeSizeKiB(options.windowsProgram);
    }

    // A namespace of the driver's own keeps other instances of the program on this machine from
    // refusing ours; workers take one more each, so that several runs can go at once.
    const bool isolated = rig::EnterNewNetworkNamespace();
    if (!isolated) {
        std::cerr << "e2e_driver: no network namespace of its own (needs root); every run goes "
                     "one at a time, and another instance of the program on this machine "
                     "would make runs fail\n";
        options.slots = 1;
    }

    MeasureStartup(program, rig::Target{options.floor}, rig::Target{options.firstByteFloor},
                   options.startupRuns, samples, errors);
    MeasureTransactions(options, program, isolated, samples, errors);

    const std::vector<Figure> figures = Figures(samples, options.Windows(), windowsExeKiB);
    PrintFigures(figures);
    WriteResults(options.results, figures);
    WriteSamples(options.samples, samples);
    std::cout << "figures: " << options.results << ", every sample: " << options.samples << ", "
              << Number(ToMs(Now() - began) / 1000.0, 1) << " s\n";

    for (const std::string& error : errors)
        std::cerr << "failed run: " << error << '\n';
    bool complete = true;
    for (const Figure& figure : figures)
        complete = complete && figure.summary.has_value();
    return complete && errors.empty() ? 0 : 1;
}

}  // namespace
}  // namespace vendilox::bench

int main(int argc, char* argv[]) {
    try {
        return vendilox::bench::Main(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "e2e_driver: " << e.what() << '\n';
        return 1;
    }
}
