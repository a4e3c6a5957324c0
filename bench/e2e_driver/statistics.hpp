// The samples of every figure and what a figure says of them.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vendilox::bench {

// Every sample of every figure, in the order taken.
using Samples = std::map<std::string, std::vector<double>>;

struct Summary {
    double median = 0, min = 0, max = 0;
    std::size_t runs = 0;
};

// The median (of the middle two when their number is even), the least and the greatest; nullopt
// without a value.
std::optional<Summary> Summarise(std::vector<double> values);

}  // namespace vendilox::bench
