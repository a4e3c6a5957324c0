// Idle CPU: what the program uses while it waits for a terminal that never answers, its
// not-connected and close timers ticking meanwhile.
#pragma once

#include "clock.hpp"
#include "request_run.hpp"

namespace vendilox::bench {

// CPU per minute while the terminal stays silent after the request, over the window of
// idleSeconds that starts a second after the request (the start-up's own work is then done).
double IdleRun(const Program& program, Nanos startAt, int idleSeconds);

}  // namespace vendilox::bench
