// The approved purchases and the idle runs, several at a time on worker processes.
#pragma once

#include <string>
#include <vector>

#include "options.hpp"
#include "request_run.hpp"
#include "statistics.hpp"

namespace vendilox::bench {

// The purchases start at a fixed period, spread over the workers; the idle runs go beside them
// on workers of their own, each started between two purchase starts. Each worker takes a network
// namespace of its own when the driver has one (isolated); without, every run goes one at a time
// on one worker. The samples are response_handling, response_handling_cpu,
// response_handling_queued, closing, peak_memory and idle_cpu; a failed run goes to errors.
void MeasureTransactions(const Options& options, const Program& program, bool isolated,
                         Samples& samples, std::vector<std::string>& errors);

}  // namespace vendilox::bench
