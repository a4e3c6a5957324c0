/*
 * Starts one run of the program up to the purchase request it sends. StageProgram copies the
 * executable into the run's directory with settings pointing at a fresh loopback listener. Spawn
 * forks it with the fixed purchase arguments, then Accept and ReadFrame take its connection and
 * read one frame, all against one deadline counted from the fork. CheckRequest then compares that
 * frame with the expected purchase, and any failure along the way is a RunError.
 */
#include "request_run.hpp"

#include <exception>
#include <filesystem>
#include <vector>

#include "protocol/frame.hpp"
#include "run_error.hpp"

namespace vendilox::bench {
namespace {

namespace fs = std::filesystem;

// A purchase of 123,45 with an authorization code.
const std::vector<std::string> kPurchase = {"0", "12345", "12345678"};

// The program's copy in dir and, beside it, its settings file naming the listener's port.
fs::path StageProgram(const Program& program, const fs::path& dir, int port) {
    // A copy, so the shared Program keeps its settings while each run gets its own listener's
    // port.
    rig::Settings settings = program.settings;
    settings.tcpPort = port;
    try {
        const fs::path copy = rig::InstallProgram(program.target, dir);
        rig::WriteSettings(program.target, dir, settings);
        return copy;
    } catch (const std::exception& e) {
        // Rig failures become a RunError, so only this run is dropped.
        throw RunError("cannot stage " + program.target.program.string() + ": " + e.what());
    }
}

}  // namespace

std::unique_ptr<RequestRun> StartRequestRun(const Program& program, Nanos startAt, int seconds) {
    auto run = std::make_unique<RequestRun>();
    run->listener = Listen();
    const fs::path copy = StageProgram(program, run->dir.Path(), run->listener.port);
    run->err = (run->dir.Path() / "stderr.txt").string();
    // Waiting before the fork keeps the delay out of the figure, which is measured from forkedAt.
    if (startAt > 0)
        SleepUntil(startAt);
    run->child.emplace(
        Spawn(program.target, copy, kPurchase, run->dir.Path().string(), run->forkedAt));
    run->deadline = run->forkedAt + seconds * kSecond;
    run->connection = Accept(run->listener, *run->child, run->deadline, run->err);
    run->request = ReadFrame(run->connection.Get(), *run->child, run->deadline, run->requestAt,
                             "the request", run->err);
    return run;
}

void CheckRequest(const std::string& request, const std::string& err) {
    // The expected body: a field separator, T00, another separator, then B12345, the amount passed
    // in kPurchase.
    const std::string body = std::string(1, FS) + "T00" + std::string(1, FS) + "B12345";
    // The length is STX, the header, the body and one final byte. The header's contents are not
    // compared, only its length.
    if (request.size() != 1 + header::kLength + body.size() + 1 || request.front() != STX ||
        request.compare(1 + header::kLength, body.size(), body) != 0) {
        throw RunError("unexpected request " + HexDump(request) + Tail(err));
    }
}

}  // namespace vendilox::bench
