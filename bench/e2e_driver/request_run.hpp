// What every run of the program shares: its copy staged with its settings, and the run up to its
// request, a purchase of 123,45.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "clock.hpp"
#include "fd.hpp"
#include "rig.hpp"
#include "timed_io.hpp"

namespace vendilox::bench {

// The program as every run stages it: the executable, on Linux or under Wine, and the settings
// the rig writes beside each copy (TCP to the driver's listener, checksums not enforced, no debug
// mode, the result file in the run's directory, which the Windows program names by drive Z:).
// The journal is on in the folder beside the copy, as on a till, unless "--journal off" asks
// for none.
struct Program {
    rig::Target target;
    rig::Settings settings;
};

// A run of the program up to its request: staged in a directory of its own, started at startAt
// (at once when 0), its connection taken and its request read, within the seconds given from the
// fork. The members go in the reverse order: the child is killed before its directory goes.
struct RequestRun {
    rig::TempDir dir;
    Listener listener;
    std::string err;  // the file of its standard error
    Nanos forkedAt = 0, deadline = 0, requestAt = 0;
    std::optional<Child> child;
    Fd connection;
    std::string request;
};

std::unique_ptr<RequestRun> StartRequestRun(const Program& program, Nanos startAt, int seconds);

// Whether the request is the purchase's; a RunError with the program's output if not.
void CheckRequest(const std::string& request, const std::string& err);

}  // namespace vendilox::bench
