// The figures as a table on standard output and as tab-separated files (the format is in
// bench/README.md).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "figures.hpp"
#include "statistics.hpp"

namespace vendilox::bench {

// The value with the decimals given, "." as the point; "-" for none.
std::string Number(std::optional<double> value, int decimals);

// The table of the figures, and what their ratios and targets are taken over.
void PrintFigures(const std::vector<Figure>& figures);

// One row per figure, in the table's order and columns.
void WriteResults(const std::string& path, const std::vector<Figure>& figures);

// Every sample: its figure's name, its run (1-based) and its value.
void WriteSamples(const std::string& path, const Samples& samples);

}  // namespace vendilox::bench
