// One approved purchase: response handling, closing and peak memory.
#pragma once

#include "clock.hpp"
#include "request_run.hpp"

namespace vendilox::bench {

struct TransactionSample {
    // The last byte of the final response sent to the first byte of the confirmation, less the
    // program's pause before it answers.
    double responseMs = 0;
    // CPU the program used from the response until its answer arrived; an upper bound, since
    // the program goes on with its caption and report while the driver reads this.
    double responseCpuMs = 0;
    double responseQueuedMs = 0;  // time it waited for a CPU meanwhile
    // The confirmation received to the process exit, less the close timer.
    double closingMs = 0;
    long maxRssKiB = 0;
};

// One approved purchase, started at startAt; the final response goes out respondAfter after the
// fork, long after the request, so that it arrives in a chunk of its own.
TransactionSample TransactionRun(const Program& program, Nanos startAt, Nanos respondAfter);

}  // namespace vendilox::bench
