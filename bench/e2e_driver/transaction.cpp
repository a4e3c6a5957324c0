/*
 * Drives one approved purchase against the program and times it. After the shared request run has
 * read and checked the request, the driver confirms activity, waits until respondAfter past the
 * fork, sends an approving response and reads the confirmation frame, reading the program's
 * scheduler figures on either side of that exchange. It then waits for the exit, reaps the status
 * and rusage, and checks the result file before it builds the sample.
 */
#include "transaction.hpp"

#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "protocol/cp1250.hpp"
#include "protocol/frame.hpp"
#include "rig.hpp"
#include "run_error.hpp"
#include "scheduler_time.hpp"
#include "timed_io.hpp"

namespace vendilox::bench {
namespace {

namespace fs = std::filesystem;

// What the program waits on purpose; the figures are the time it takes beyond these.
constexpr double kResponsePauseMs = 1000.0;
// Subtracted from the exit time, so closingMs holds only the program's own work: an exit 4012 ms
// after the confirmation gives 12.
constexpr double kCloseTimerMs = 4000.0;

// The request's date and time, which the terminal's frames repeat.
std::string DateTimeOf(const std::string& request) {
    return request.substr(header::kDateTimePos, header::kDateTimeWidth);
}

// An approving answer to the purchase, with the fields a real terminal sends and the card number
// in full, as the terminal has it.
std::string ApprovingResponse(const std::string& request) {
    return rig::ResponseFrame(DateTimeOf(request), "000", "00", "12345", false, "4111111111111111");
}

}  // namespace

TransactionSample TransactionRun(const Program& program, Nanos startAt, Nanos respondAfter) {
    const auto run = StartRequestRun(program, startAt, 30);
    const std::string& request = run->request;
    const std::string& err = run->err;
    const Nanos forkedAt = run->forkedAt, deadline = run->deadline;
    const Fd& connection = run->connection;
    Child& child = *run->child;
    CheckRequest(request, err);

    SendAll(connection.Get(), rig::ActivityConfirmation(DateTimeOf(request)));
    const std::string response = ApprovingResponse(request);
    // When the request run has already passed forkedAt + respondAfter, the response goes out at
    // once instead of waiting for a moment that has already gone.
    SleepUntil(std::max(forkedAt + respondAfter, Now()));
    // Read right before the send, so the CPU and queue deltas start at the response and leave out
    // the request phase.
    const SchedulerTime beforeResponse = ReadSchedulerTime(child.Pid());
    SendAll(connection.Get(), response);
    const Nanos sentAt = Now();

    Nanos confirmedAt = 0;
    const std::string confirmation =
        ReadFrame(connection.Get(), child, deadline, confirmedAt, "the confirmation", err);
    const SchedulerTime afterResponse = ReadSchedulerTime(child.Pid());
    // The confirmation must match byte for byte what the rig derives from the response sent.
    if (confirmation != rig::ConfirmationOf(response))
        throw RunError("unexpected confirmation " + HexDump(confirmation) + Tail(err));
    const Nanos exitedAt = WaitExit(child, deadline, "the program to close");
    const auto [status, usage] = child.Reap();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw RunError("the approved purchase did not end with exit code 0" + Tail(err));
    const fs::path result = run->dir.Path() / "vendilox.txt";
    if (!fs::exists(result) ||
        rig::ReadFile(result).find("Transakce provedena"_w1250) == std::string::npos)
        throw RunError("the result file holds no approved report" + Tail(err));

    // With the confirmation's first byte 1003.2 ms after the send, responseMs is 3.2; ru_maxrss,
    // which Linux gives in kilobytes, is the reaped child's peak.
    return {ToMs(confirmedAt - sentAt) - kResponsePauseMs,
            ToMs(afterResponse.cpu - beforeResponse.cpu),
            ToMs(afterResponse.queued - beforeResponse.queued),
            ToMs(exitedAt - confirmedAt) - kCloseTimerMs, usage.ru_maxrss};
}

}  // namespace vendilox::bench
