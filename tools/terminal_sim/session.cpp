/*
 * Plays the terminal's part of a transaction over link_: ReadRequest takes the program's request
 * up to its ETX, and Run answers it as the scenario says, with scheduled activity confirmations
 * and a final response, or with silence, garbage, a disconnect or a vanish, then AwaitReply
 * classifies the program's answer. Results gather in an Outcome, whose end field each helper sets
 * when the link ends; FormatLine turns it into one key=value line. link_.Wait appends arriving
 * bytes to the caller's inbox, which carries bytes over into the next step or transaction. Replay
 * drives the same helpers from a ReplayPlan; HoldAfter fills the time between transactions.
 */
#include "session.hpp"

#include <cstdio>

#include "protocol/frame.hpp"

namespace vendilox::sim {

namespace {

using std::chrono::milliseconds;

// Taken at static initialisation, so trace times count seconds from about the simulator's start.
const Clock::time_point kStart = Clock::now();

std::string Ms(Clock::duration d) {
    return std::to_string(std::chrono::duration_cast<milliseconds>(d).count());
}

// Data is no end; it and any other value fall through to "closed".
const char* EndOf(Event event) {
    switch (event) {
        case Event::PeerClosed:
            return "closed";
        case Event::Stopped:
            return "stopped";
        case Event::NextPeer:
            return "next";
        case Event::Timeout:
            return "timeout";
        case Event::Data:
            break;
    }
    return "closed";
}

}  // namespace

// Every key is written, in this order, even with an empty value, so each output line has the same
// fields.
std::string FormatLine(long txn, const char* link, const Options& options, const Outcome& o) {
    std::string line;
    auto add = [&line](const char* key, std::string_view value) {
        if (!line.empty())
            line.push_back(' ');
        line.append(key).push_back('=');
        line.append(EncodeValue(value));
    };
    add("txn", std::to_string(txn));
    add("link", link);
    add("scenario", options.scenario_text);
    add("request", o.request);
    // A reason is printed only for a frame judged bad, and not when the request is "none".
    add("reason",
        o.check.status == RequestStatus::BadFrame && o.request != "none" ? o.check.reason : "");
    add("type", o.check.type);
    add("amount", o.check.amount);
    add("invoice", o.check.invoice);
    add("auth", o.check.auth);
    add("closing", o.check.closing);
    add("confirmations", std::to_string(o.confirmations));
    add("answer", o.answer);
    add("code", o.code);
    add("first_reply", o.first_reply);
    add("first_reply_ms", o.first_reply_ms);
    add("reply", ReplyName(o.reply));
    add("reply_ms", o.reply_ms);
    add("end", o.end);
    add("req_header", o.check.header);
    add("req_body", o.check.body);
    add("reply_bytes", o.reply_bytes);
    return line;
}

void Session::Trace(const char* direction, std::string_view bytes) const {
    if (!options_.verbose || bytes.empty())
        return;
    // Seconds since kStart with millisecond precision: after 1.25 s the stamp reads [   1.250].
    std::fprintf(stderr, "[%8.3f] %s %s %s\n",
                 std::chrono::duration<double>(Clock::now() - kStart).count(), link_.Name(),
                 direction, HexDump(bytes).c_str());
}

std::optional<Outcome> Session::Run(std::string& inbox) {
    Outcome out;

    std::string frame;
    // nullopt: stopped before any byte, so there is nothing to report; false: the link ended
    // first, and out already says how.
    const std::optional<bool> read = ReadRequest(inbox, frame, out);
    if (!read)
        return std::nullopt;
    if (!*read)
        return out;

    const Clock::time_point request_end = Clock::now();
    out.check = CheckRequest(frame);
    out.request = RequestStatusName(out.check.status);
    if (out.check.status != RequestStatus::Ok) {
        // A terminal does not act on a request it cannot trust; the program's own time-out ends
        // the run.
        HoldWithoutResponse(request_end, false, inbox, out);
        return out;
    }

    switch (options_.scenario) {
        case Scenario::Disconnect:
            link_.Disconnect();
            out.answer = "disconnect";
            out.end = "disconnect";
            return out;
        case Scenario::Vanish:
            link_.Vanish();
            out.answer = "vanish";
            out.end = "vanished";
            return out;
        case Scenario::Silent:
            HoldWithoutResponse(request_end, false, inbox, out);
            return out;
        case Scenario::ConfirmOnly:
            HoldWithoutResponse(request_end, true, inbox, out);
            return out;
        default:
            break;
    }

    // The together scenario holds its last confirmation back and writes it with the response.
    const bool together = options_.scenario == Scenario::Together && options_.confirmations > 0;
    Clock::time_point at = request_end;
    // Times count from request_end, not from each send, so time spent sending does not push the
    // schedule back. With 2 confirmations 200 ms apart and a response delay of 300 ms,
    // confirmations go at 200 and 400 ms and the response at 700; together sends one at 200 and
    // writes the second with the response at 700.
    for (long k = 0; k < options_.confirmations - (together ? 1 : 0); ++k) {
        at += milliseconds(options_.confirm_interval_ms);
        if (!Pause(at, inbox, out) || !SendConfirmation(out))
            return out;
    }
    if (together)
        at += milliseconds(options_.confirm_interval_ms);
    at += milliseconds(options_.response_delay_ms);
    // Bytes the program sends meanwhile stay in inbox; a false return means the link ended, and
    // out.end says how.
    if (!Pause(at, inbox, out))
        return out;

    if (options_.scenario == Scenario::Garbage) {
        out.answer = "garbage";
        // The garbage goes out in one piece; after it the terminal behaves as in the silent
        // scenario.
        if (!SendFrame(options_.garbage, false, inbox, out))
            return out;
        HoldWithoutResponse(request_end, false, inbox, out);
        return out;
    }

    const bool crc_error_first = options_.scenario == Scenario::CrcErrorOnce;
    const bool chunked =
        options_.scenario == Scenario::Chunked || (crc_error_first && options_.chunk_size_given);
    out.code = options_.scenario == Scenario::Decline ? options_.decline_code
               : options_.scenario == Scenario::Code  ? options_.response_code
                                                      : "000";
    out.answer = crc_error_first                       ? "bad-crc"
                 : options_.scenario == Scenario::Code ? "code"
                 : out.code == "000"                   ? "approve"
                                                       : "decline";
    // With crc_error_first the first response is built with the last argument true; the retry
    // below builds it with false.
    std::string response =
        FinalResponse(options_.terminal, out.check, out.code, HeaderNow(), crc_error_first);
    std::string piece = response;
    if (together) {
        // Confirmation and response go out as one write, or in chunks across both; the reply is
        // still classified against the response alone.
        piece = ActivityConfirmation(options_.terminal, HeaderNow()) + response;
        ++out.confirmations;
    }
    if (!SendFrame(piece, chunked, inbox, out))
        return out;
    AwaitReply(response, inbox, out);
    // Only when the program's answer arrived whole; a time-out or an ended link leaves no reset.
    if (options_.scenario == Scenario::Reset && out.end == "reply") {
        // The reset comes in the program's close wait, after its answer was judged.
        if (!Pause(Clock::now() + milliseconds(200), inbox, out))
            return out;
        link_.Reset();
        out.end = "reset";
    }

    // The first reply's name and time are kept, then the reply fields are cleared so that the
    // answer to the second response fills them.
    if (crc_error_first) {
        out.first_reply = ReplyName(out.reply);
        out.first_reply_ms = out.reply_ms;
        // The program asked for the response again; any other answer ends the transaction.
        if (out.reply != Reply::Reject)
            return out;
        if (!Pause(Clock::now() + milliseconds(options_.response_delay_ms), inbox, out))
            return out;
        out.answer = "bad-crc+approve";
        out.reply = Reply::None;
        out.reply_ms.clear();
        out.reply_bytes.clear();
        response = FinalResponse(options_.terminal, out.check, out.code, HeaderNow(), false);
        if (!SendFrame(response, chunked, inbox, out))
            return out;
        AwaitReply(response, inbox, out);
    }
    return out;
}

std::optional<bool> Session::ReadRequest(std::string& inbox, std::string& frame, Outcome& out) {
    // Before the request's first byte the terminal waits without limit.
    Clock::time_point deadline = Clock::time_point::max();
    // Bytes already in inbox, left from the time between transactions, are traced here, as no Wait
    // will report them.
    Trace("rx", inbox);
    for (;;) {
        const std::size_t etx = inbox.find(ETX);
        if (etx != std::string::npos) {
            frame = inbox.substr(0, etx + 1);
            inbox.erase(0, etx + 1);
            return true;
        }
        // Set only once, at the first byte, and not renewed by later bytes: with 10000 ms the
        // whole frame must arrive within 10 s of its first byte.
        if (!inbox.empty() && deadline == Clock::time_point::max()) {
            deadline = Clock::now() + milliseconds(options_.request_timeout_ms);
        }
        const std::size_t before = inbox.size();
        const Event event = link_.Wait(deadline, inbox, false);
        Trace("rx", std::string_view(inbox).substr(before));
        if (event == Event::Data)
            continue;
        // Stopped with no bytes is not a transaction; with bytes held, it is reported as an
        // incomplete frame.
        if (event == Event::Stopped && inbox.empty())
            return std::nullopt;
        out.end = EndOf(event);
        if (!inbox.empty()) {
            out.request = "bad-frame";
            out.check.reason = "incomplete";
            // Skips the first byte, taken to be STX, and keeps up to a header's length of what
            // came.
            out.check.header = inbox.substr(1, header::kLength);
            inbox.clear();
        }
        return false;
    }
}

bool Session::Replay(const ReplayPlan& plan, std::string& inbox) {
    Outcome out;
    std::string request;
    const std::optional<bool> read = ReadRequest(inbox, request, out);
    if (!read)
        return false;

    long number = 0;
    bool all_same = true;
    auto compare = [&](const std::string& recorded, const std::string& got, bool is_request) {
        const bool same = SameFrame(recorded, got, is_request);
        all_same = all_same && same;
        std::printf("replay frame=%ld recorded=%s got=%s same=%s\n", ++number,
                    EncodeValue(recorded).c_str(), EncodeValue(got).c_str(), same ? "yes" : "no");
        std::fflush(stdout);
    };
    // Frame 1 is the request, compared without its date and time.
    compare(plan.request, *read ? request : inbox, true);

    bool open = *read;
    for (const ReplayStep& step : plan.steps) {
        if (!step.from_program) {
            // Once the link has ended, open stays false and no further chunk is sent, but the
            // steps are still walked so each recorded frame gets its line.
            open = open && Pause(Clock::now() + milliseconds(step.delay_ms), inbox, out) &&
                   SendFrame(step.bytes, false, inbox, out);
            continue;
        }
        // The program's frame of this place: whatever it sent up to its next ETX.
        std::string got;
        // Each program frame gets reply_timeout_ms from when its wait starts.
        const Clock::time_point deadline = Clock::now() + milliseconds(options_.reply_timeout_ms);
        while (open) {
            const std::size_t etx = inbox.find(ETX);
            if (etx != std::string::npos) {
                got = inbox.substr(0, etx + 1);
                inbox.erase(0, etx + 1);
                break;
            }
            const std::size_t before = inbox.size();
            const Event event = link_.Wait(deadline, inbox, false);
            Trace("rx", std::string_view(inbox).substr(before));
            if (event == Event::Data)
                continue;
            got = inbox;
            inbox.clear();
            // On a time-out the partial bytes are compared and the replay goes on; any other end
            // closes it.
            open = event == Event::Timeout;
            break;
        }
        compare(step.bytes, got, false);
    }
    std::printf("replay run=%s chunks=%ld frames=%ld same=%s\n", EncodeValue(plan.run).c_str(),
                plan.chunks, number, all_same ? "yes" : "no");
    std::fflush(stdout);
    // True once a request was read, whether or not the frames matched.
    return true;
}

bool Session::Pause(Clock::time_point until, std::string& inbox, Outcome& outcome) {
    for (;;) {
        const std::size_t before = inbox.size();
        const Event event = link_.Wait(until, inbox, false);
        Trace("rx", std::string_view(inbox).substr(before));
        // Only reaching the time ends a pause well; data received is kept in inbox and the wait
        // resumes.
        if (event == Event::Timeout)
            return true;
        if (event == Event::Data)
            continue;
        outcome.end = EndOf(event);
        return false;
    }
}

bool Session::SendFrame(std::string_view bytes, bool chunked, std::string& inbox,
                        Outcome& outcome) {
    // Example: 10 bytes in pieces of 4 go as 4, 4 and 2, with chunk_delay_ms before the second and
    // the third.
    const std::size_t piece =
        chunked ? static_cast<std::size_t>(options_.chunk_size) : bytes.size();
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        if (at > 0 &&
            !Pause(Clock::now() + milliseconds(options_.chunk_delay_ms), inbox, outcome)) {
            return false;
        }
        const std::string_view part = bytes.substr(at, piece);
        Trace("tx", part);
        if (!link_.Send(part)) {
            outcome.end = "closed";
            return false;
        }
    }
    return true;
}

bool Session::SendConfirmation(Outcome& outcome) {
    const std::string frame = ActivityConfirmation(options_.terminal, HeaderNow());
    Trace("tx", frame);
    // Counts only confirmations that were written.
    if (!link_.Send(frame)) {
        outcome.end = "closed";
        return false;
    }
    ++outcome.confirmations;
    return true;
}

void Session::AwaitReply(std::string_view response, std::string& inbox, Outcome& outcome) {
    const Clock::time_point sent = Clock::now();
    // reply_ms counts from here, after the response's last byte was written.
    const Clock::time_point deadline = sent + milliseconds(options_.reply_timeout_ms);
    for (;;) {
        const std::size_t etx = inbox.find(ETX);
        if (etx != std::string::npos) {
            outcome.reply_bytes = inbox.substr(0, etx + 1);
            inbox.erase(0, etx + 1);
            outcome.reply = ClassifyReply(response, outcome.reply_bytes);
            outcome.reply_ms = Ms(Clock::now() - sent);
            outcome.end = "reply";
            return;
        }
        const std::size_t before = inbox.size();
        const Event event = link_.Wait(deadline, inbox, false);
        Trace("rx", std::string_view(inbox).substr(before));
        if (event == Event::Data)
            continue;
        // Partial when bytes came but no ETX; they are kept in reply_bytes.
        outcome.reply = inbox.empty() ? Reply::None : Reply::Partial;
        outcome.reply_bytes = inbox;
        inbox.clear();
        outcome.end = EndOf(event);
        return;
    }
}

void Session::HoldWithoutResponse(Clock::time_point request_end, bool confirming,
                                  std::string& inbox, Outcome& outcome) {
    const bool serial = std::string_view(link_.Name()) == "serial";
    const long planned = options_.confirmations;  // -1: without end
    // The next confirmation is due at request_end plus the interval times one more than those
    // sent: with 2 sent 200 ms apart, at 600 ms. Without confirming, or once the planned number is
    // sent, the wait has no deadline.
    auto next_confirmation = [&] {
        if (!confirming || (planned >= 0 && outcome.confirmations >= planned))
            return Clock::time_point::max();
        return request_end +
               milliseconds(options_.confirm_interval_ms) * (outcome.confirmations + 1);
    };
    for (;;) {
        // On a serial line a new request is the only sign that the next program run has begun.
        if (serial && !inbox.empty() && inbox.front() == STX) {
            outcome.end = "next";
            return;
        }
        // Anything else the program sends here is kept as an unexpected reply, its bytes appended
        // across waits.
        if (!inbox.empty()) {
            outcome.reply = Reply::Unexpected;
            outcome.reply_bytes += inbox;
            inbox.clear();
        }
        const std::size_t before = inbox.size();
        const Event event = link_.Wait(next_confirmation(), inbox, true);
        Trace("rx", std::string_view(inbox).substr(before));
        if (event == Event::Data)
            continue;
        // A time-out here only means a confirmation is due.
        if (event == Event::Timeout) {
            if (!SendConfirmation(outcome))
                return;
            continue;
        }
        outcome.end = EndOf(event);
        return;
    }
}

void Session::HoldAfter(long txn, std::string& inbox) {
    const bool serial = std::string_view(link_.Name()) == "serial";
    for (;;) {
        // A serial request is left in inbox for the next ReadRequest; other bytes are printed as
        // late for the transaction just done.
        if (serial && !inbox.empty() && inbox.front() == STX)
            return;
        if (!inbox.empty()) {
            std::printf("late txn=%ld bytes=%s\n", txn, EncodeValue(inbox).c_str());
            std::fflush(stdout);
            inbox.clear();
        }
        const std::size_t before = inbox.size();
        const Event event = link_.Wait(Clock::time_point::max(), inbox, true);
        Trace("rx", std::string_view(inbox).substr(before));
        // Any end of the link, including the next peer, ends the hold.
        if (event != Event::Data)
            return;
    }
}

}  // namespace vendilox::sim
