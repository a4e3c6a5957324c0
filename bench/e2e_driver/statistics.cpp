/*
 * Summarise sorts the values. For 3, 1, 4, 2 the median is (2 + 3) / 2 = 2.5, min 1, max 4, runs
 * 4.
 */
#include "statistics.hpp"

#include <algorithm>

namespace vendilox::bench {

std::optional<Summary> Summarise(std::vector<double> values) {
    if (values.empty())
        return std::nullopt;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
    return Summary{median, values.front(), values.back(), n};
}

}  // namespace vendilox::bench
