/*
 * Builds the table's rows from the collected samples. Each named sample series is summarised, and
 * floor medians are scaled by the floor factors into targets. Each row also carries the reference
 * its ratio is taken over. A row whose series is missing keeps an empty summary, and a missing
 * floor leaves its target and reference empty, so one failed series does not stop the others. The
 * Windows rows are appended at the end only when they are asked for.
 */
#include "figures.hpp"

namespace vendilox::bench {
namespace {

// The Windows program is one file, well under a MiB.
constexpr double kWindowsExeKiB = 1024.0;

// Yields nullopt when nothing was recorded under the name; otherwise it yields the summary of that
// series.
std::optional<Summary> Of(const Samples& samples, const std::string& name) {
    const auto found = samples.find(name);
    return found == samples.end() ? std::nullopt : Summarise(found->second);
}

std::optional<double> MedianOf(const std::optional<Summary>& summary) {
    return summary ? std::optional<double>(summary->median) : std::nullopt;
}

// Absence carries through, so a missing floor gives no target rather than zero; for example,
// factor 1.5 and a 120 ms floor median give a 180 ms target.
std::optional<double> Times(double factor, std::optional<double> value) {
    return value ? std::optional<double>(factor * *value) : std::nullopt;
}

}  // namespace

std::vector<Figure> Figures(const Samples& samples, bool windows,
                            std::optional<double> windowsExeKiB) {
    const std::optional<Summary> floorStartup = Of(samples, "startup_floor");
    const std::optional<Summary> floorMemory = Of(samples, "peak_memory_floor");
    const std::optional<Summary> floorCpu = Of(samples, "startup_floor_cpu");
    const std::optional<Summary> firstByteFloor = Of(samples, "startup_first_byte_floor");
    const std::optional<Summary> firstByteCpu = Of(samples, "startup_first_byte_floor_cpu");
    const std::optional<Summary> windowsFloor = Of(samples, "windows_startup_floor");
    // These medians are also the references, so each ratio reads as a multiple of its floor.
    const std::optional<double> floorMs = MedianOf(floorStartup), floorKiB = MedianOf(floorMemory),
                                firstByteMs = MedianOf(firstByteFloor),
                                windowsFloorMs = MedianOf(windowsFloor);
    // The first-byte and Windows floors take the tighter factor: a 100 ms floor allows 120 ms
    // under 1.2, where 1.5 would allow 150 ms.
    const std::optional<double> startupBound = Times(kFloorFactor, floorMs),
                                memoryBound = Times(kFloorFactor, floorKiB),
                                firstByteBound = Times(kFirstByteFloorFactor, firstByteMs),
                                windowsBound = Times(kFirstByteFloorFactor, windowsFloorMs);
    // Used for the rows that have neither a target nor a reference.
    const std::optional<double> none;
    std::optional<Summary> windowsSize;
    // The single size fills the first three fields and 1 the last, so its median is the size, and
    // it is printed and checked like a measured figure.
    if (windowsExeKiB)
        windowsSize = Summary{*windowsExeKiB, *windowsExeKiB, *windowsExeKiB, 1};
    // The rows without a target break a figure down: how much of it was the program's own CPU
    // work, and how long it waited for a CPU that others held.
    std::vector<Figure> figures = {
        {"startup_floor", "ms", floorStartup, none, none},
        {"startup", "ms", Of(samples, "startup"), startupBound, floorMs},
        {"startup_first_byte_floor", "ms", firstByteFloor, none, none},
        // The same runs of the program as startup, held against the first-byte floor.
        {"startup_first_byte", "ms", Of(samples, "startup"), firstByteBound, firstByteMs},
        {"startup_floor_cpu", "ms", floorCpu, none, none},
        {"startup_cpu", "ms", Of(samples, "startup_cpu"), none, MedianOf(floorCpu)},
        {"startup_first_byte_floor_cpu", "ms", firstByteCpu, none, none},
        {"startup_first_byte_cpu", "ms", Of(samples, "startup_cpu"), none, MedianOf(firstByteCpu)},
        {"startup_queued", "ms", Of(samples, "startup_queued"), none, none},
        {"response_handling", "ms", Of(samples, "response_handling"), 5.0, 5.0, true},
        {"response_handling_cpu", "ms", Of(samples, "response_handling_cpu"), none, none},
        {"response_handling_queued", "ms", Of(samples, "response_handling_queued"), none, none},
        {"closing", "ms", Of(samples, "closing"), 50.0, 50.0, true},
        {"idle_cpu", "ms/min", Of(samples, "idle_cpu"), 50.0, 50.0, true},
        {"peak_memory_floor", "KiB", floorMemory, none, none},
        {"peak_memory", "KiB", Of(samples, "peak_memory"), memoryBound, floorKiB},
    };
    // The executable size is held strictly under the fixed 1024 KiB, with that same value as its
    // reference.
    if (windows) {
        figures.push_back({"windows_startup_floor", "ms", windowsFloor, none, none});
        figures.push_back({"windows_startup", "ms", Of(samples, "windows_startup"), windowsBound,
                           windowsFloorMs});
        figures.push_back(
            {"windows_exe_size", "KiB", windowsSize, kWindowsExeKiB, kWindowsExeKiB, true});
    }
    return figures;
}

}  // namespace vendilox::bench
