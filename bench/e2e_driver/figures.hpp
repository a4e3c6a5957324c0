// The figures: which samples each summarises, its target and what its ratio is taken over.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "statistics.hpp"

namespace vendilox::bench {

// The start-up target is a factor of the floor; peak memory is held to the same factor.
constexpr double kFloorFactor = 1.5;
// The first-byte floor does what the program must do before its request goes out, so the
// program is held closer to it; so is the Windows program to its Win32 floor.
constexpr double kFirstByteFloorFactor = 1.2;

struct Figure {
    std::string name;
    std::string unit;
    std::optional<Summary> summary;
    std::optional<double> target;
    std::optional<double> reference;  // ratio = median / reference
    // The median must stay under the target ("under 5 ms"), not merely reach it ("at most 1.5x").
    bool under = false;
};

// The figures in the order of the table; the Windows ones when windows, the executable's size
// from windowsExeKiB.
std::vector<Figure> Figures(const Samples& samples, bool windows,
                            std::optional<double> windowsExeKiB);

}  // namespace vendilox::bench
