// The test rig of the end-to-end, reliability and benchmark runs: child processes and their
// output, network namespaces and loopback ports, the program staged and started on Linux or under
// Wine, and the terminal's side, simulated or scripted.
#pragma once

#include "network.hpp"
#include "output.hpp"
#include "process.hpp"
#include "program.hpp"
#include "terminal.hpp"
