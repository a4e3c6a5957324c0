/*
 * Runs each end-to-end test against the program under test, which is either the Windows executable
 * under wine64 or the Linux program, chosen by build flags, plus a terminal simulator. Their
 * processes are held in program_ and sim_, and the helpers move both along by pumping their output
 * until a condition holds or a deadline passes. A test usually calls StartSimulator, Install,
 * Start, WaitForStatus and Finish, then SimulatorOutcome and the Check methods, which read the
 * simulator's second output line as parsed fields. Under Wine, SetUp builds a prefix that the
 * simulator's serial port and a Windows simulator share. TearDown releases that prefix first; on a
 * failure it keeps the run directory and prints both processes' output.
 */
#include "fixture.hpp"

#include <algorithm>

#include "protocol/cp1250.hpp"

namespace vendilox::e2e {

namespace {

// Under Wine the target carries the executable, the wine64 binary and the prefix path; otherwise
// it carries the Linux program alone, and prefix is not used.
Target ThisBuildsProgram(const fs::path& prefix) {
#if VENDILOX_E2E_UNDER_WINE
    return Target{VENDILOX_WINDOWS_EXE, VENDILOX_WINE64, prefix};
#else
    (void)prefix;
    return Target{VENDILOX_ECR};
#endif
}

}  // namespace

EndToEnd::EndToEnd() : target_(ThisBuildsProgram(dir_.Path() / "prefix")) {
    fs::create_directory(Run());
}

void EndToEnd::SetUp() {
#if VENDILOX_E2E_UNDER_WINE
    // Each test gets its own prefix made from a template within kPrefixBound; if the prefix is not
    // ready, the test fails before its body runs.
    prefix_.emplace(VENDILOX_WINE_PREFIX, VENDILOX_WINE_TEMPLATE, target_.prefix, kPrefixBound);
    ASSERT_TRUE(prefix_->Ready()) << "no Wine prefix: " << prefix_->Errors();
#endif
}

void EndToEnd::TearDown() {
    // Ends the prefix's server and whatever still runs in it.
    prefix_.reset();
    // A passing test leaves dir_ to be handled as usual; a failing one keeps it and reports where
    // it is.
    if (!HasFailure())
        return;
    dir_.Keep();
    std::string out;
    if (sim_) {
        for (const Line& line : sim_->Out())
            out += line.text + "\n";
    }
    ADD_FAILURE() << "run directory kept: " << dir_.Path() << "\nprogram's standard error:\n"
                  << (program_ ? program_->ErrText() : "") << "simulator's output:\n"
                  << out << (sim_ ? sim_->ErrText() : "");
}

Target EndToEnd::SimulatorTarget() const {
#if VENDILOX_E2E_WINDOWS_SIMULATOR
    return Target{VENDILOX_WINDOWS_SIM, VENDILOX_WINE64, target_.prefix};
#else
    return Target{VENDILOX_TERMINAL_SIM};
#endif
}

// Returns the address to give the program, or an empty string if the simulator gave none, which
// callers assert against; any link other than Tcp runs the simulator on a pty.
std::string EndToEnd::StartSimulator(Link link, const std::vector<std::string>& scenario) {
    Simulator sim = rig::StartSimulator(SimulatorTarget(),
                                        link == Link::Tcp ? SimulatorLink::Tcp : SimulatorLink::Pty,
                                        scenario, dir_.Path(), kStartBound);
    sim_ = std::move(sim.process);
    if (sim.address.empty()) {
        ADD_FAILURE() << "the simulator did not start: " << sim_->ErrText();
        return {};
    }
    // The Windows program cannot open a pty path, so the pty is mapped to a COM port in the prefix
    // and its COM name is returned instead.
    if (link == Link::Serial && kUnderWine) {
        prefix_->MapComPort(kComPort, sim.address);
        return "COM" + std::to_string(kComPort);
    }
    return sim.address;
}

void EndToEnd::Install(const fs::path& dir, const Settings& s) const {
    InstallProgram(target_, dir);
    WriteSettings(target_, dir, s);
}

std::unique_ptr<Process> EndToEnd::Start(const fs::path& dir,
                                         const std::vector<std::string>& params) const {
    return StartProgram(target_, dir, params);
}

// All of the program's standard error lines are scanned on every pump, so a status shown before
// this call still counts. The result is the time that line arrived, or empty if the program ended
// or the bound passed first.
std::optional<Clock::time_point> EndToEnd::WaitForStatus(const std::string& text,
                                                         std::chrono::seconds bound) {
    const std::string wanted = "status: " + text;
    std::optional<Clock::time_point> at;
    Pump({program_.get(), sim_.get()}, Clock::now() + bound, [&] {
        for (const Line& line : program_->Err()) {
            if (line.text == wanted) {
                at = line.at;
                return true;
            }
        }
        return Ended(*program_);
    });
    return at;
}

void EndToEnd::Finish(Ending ending, Clock::time_point outcome) {
    Process& p = *program_;
    auto pump = [&](Clock::time_point until) {
        return Pump({program_.get(), sim_.get()}, until, [&] { return Ended(p); });
    };
    // EndsAtOnce sends no close request. A ClosesItself run must end no later than kCloseBound and
    // no sooner than kNoCloseBefore after the outcome. Any other ending must stay open for
    // kHeldOpenFor and then be closed by CloseHeldOpen.
    if (ending == Ending::EndsAtOnce) {
        EXPECT_TRUE(pump(Clock::now() + kStartBound)) << "the run did not end after its failure";
        return;
    }
    // A close request before the close timer's first tick is refused.
    target_.RequestClose(p);
    if (ending == Ending::ClosesItself) {
        ASSERT_TRUE(pump(outcome + kCloseBound)) << "the window did not close by itself";
        EXPECT_GE(p.FinishedAt() - outcome, kNoCloseBefore)
            << "closed before the close timer allowed it";
        return;
    }
    ASSERT_FALSE(pump(outcome + kHeldOpenFor))
        << "the window was not held open: it closed "
        << std::chrono::duration_cast<milliseconds>(p.FinishedAt() - outcome).count()
        << " ms after the outcome";
    EXPECT_TRUE(CloseHeldOpen(target_, p, Clock::now(), kClosedWithin, {sim_.get()}))
        << "the window held open could not be closed";
}

std::map<std::string, std::string> EndToEnd::SimulatorOutcome(Contact contact) {
    const Target simulator = SimulatorTarget();
    // With no contact expected, only the simulator's first line should exist; a simulator that is
    // not stopped by then is stopped, and the second pump gives the stop time to take effect.
    if (contact == Contact::Nothing) {
        // It waits for a connection that never comes.
        StopSimulator(simulator, *sim_);
    }
    const bool ended =
        Pump({sim_.get()}, Clock::now() + kStartBound, [&] { return simulator.Ended(*sim_); });
    EXPECT_TRUE(ended) << "the simulator did not end after the program";
    if (!ended)
        StopSimulator(simulator, *sim_);
    Pump({sim_.get()}, Clock::now() + kStartBound, [&] { return simulator.Ended(*sim_); });
    EXPECT_EQ(sim_->ExitCode(), 0);
    const auto& out = sim_->Out();
    if (contact == Contact::Nothing) {
        EXPECT_EQ(out.size(), 1u) << "the terminal was contacted";
        return {};
    }
    // A second line would be a transaction more, or bytes sent after the answer ("late").
    EXPECT_EQ(out.size(), 2u) << "the terminal saw other than one transaction";
    if (out.size() < 2)
        return {};
    return ParseFields(out[1].text);
}

void EndToEnd::CheckRequest(const std::map<std::string, std::string>& seen, const std::string& body,
                            const std::string& startedAt) {
    EXPECT_EQ(seen.at("request"), "ok") << seen.at("reason");
    EXPECT_EQ(seen.at("req_body"), body);
    const std::string& header = seen.at("req_header");
    // The header is "B001" followed by eight spaces, a 12-character local stamp that must lie
    // between the run's start and now (compared as text, which orders same-width digits as times),
    // and "0000" at offset 24.
    ASSERT_EQ(header.size(), 36u);
    EXPECT_EQ(header.substr(0, 12), "B001        ");
    EXPECT_GE(header.substr(12, 12), startedAt);
    EXPECT_LE(header.substr(12, 12), LocalStamp());
    EXPECT_EQ(header.substr(24, 4), "0000");
    const std::vector<std::string> sent = Lines(*program_, "log");
    const std::string logged = "Odeslaná data(ASCII): ";
    const std::string frame = std::string(1, STX) + header + body + ETX;
    bool found = false;
    for (const std::string& line : sent) {
        if (line.rfind(logged, 0) == 0) {
            // The unattended log shows the frame's Windows-1250 bytes as UTF-8.
            EXPECT_EQ(Unescape(line.substr(logged.size())), Cp1250ToUtf8(frame));
            found = true;
        }
    }
    EXPECT_TRUE(found) << "the request was not logged";
}

void EndToEnd::CheckResultFile(const fs::path& dir, const std::optional<Report>& report,
                               const std::map<std::string, std::string>& seen) {
    const fs::path file = dir / "vendilox.txt";
    ASSERT_TRUE(fs::exists(file)) << "no result file";
    if (!report) {
        EXPECT_EQ(ReadFile(file), "");
        return;
    }
    // The confirmation repeats the response header's first 30 bytes, its date and time among
    // them.
    const auto reply = seen.find("reply_bytes");
    ASSERT_TRUE(reply != seen.end() && reply->second.size() == 38) << "no confirmation";
    // With STX at offset 0 of the 38-byte reply, offset 13 is the header's twelfth byte, where the
    // 12-character date and time begin.
    EXPECT_EQ(ReadFile(file), ExpectedReport(*report, reply->second.substr(13, 12)));
}

void EndToEnd::CheckTerminalSaw(const std::map<std::string, std::string>& seen,
                                const std::map<std::string, std::string>& expected) {
    for (const auto& [key, value] : expected) {
        const auto it = seen.find(key);
        ASSERT_NE(it, seen.end()) << key;
        EXPECT_EQ(it->second, value) << key;
    }
    // The program holds its answer back for a second after the response has arrived.
    for (const auto& [answer, ms] :
         {std::pair{"reply", "reply_ms"}, std::pair{"first_reply", "first_reply_ms"}}) {
        // seen.at throws if either key is absent, so every outcome must carry both "reply" and
        // "first_reply".
        const std::string& kind = seen.at(answer);
        if (kind == "confirm" || kind == "reject") {
            EXPECT_GE(std::stol(seen.at(ms)), 1000) << answer << " came too soon";
        }
    }
}

fs::path EndToEnd::JournalFile() const {
    std::vector<fs::path> files;
    if (fs::is_directory(Run() / "journal")) {
        for (const auto& entry : fs::directory_iterator(Run() / "journal"))
            files.push_back(entry.path());
    }
    // An empty path unless there is exactly one file, so WaitForJournal keeps waiting while there
    // are none or several.
    return files.size() == 1 ? files[0] : fs::path();
}

// Polls about every 20 ms. The result is true only if the text turns up while the program is still
// running.
bool EndToEnd::WaitForJournal(const std::string& text, std::chrono::seconds bound) {
    const Clock::time_point deadline = Clock::now() + bound;
    for (;;) {
        const fs::path file = JournalFile();
        if (!file.empty() && ReadFile(file).find(text) != std::string::npos)
            return !Ended(*program_);
        if (Ended(*program_) || Clock::now() >= deadline)
            return false;
        Pump({program_.get(), sim_.get()}, std::min(deadline, Clock::now() + 20ms),
             [] { return false; });
    }
}

void EndToEnd::ExpectNoSanitizerReport(const Process& p) {
    EXPECT_EQ(SanitizerReport(p), "");
}

}  // namespace vendilox::e2e
