#include "replay.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>

#include "protocol/card_mask.hpp"
#include "protocol/cp1250.hpp"
#include "protocol/frame.hpp"

namespace vendilox::sim {

namespace {

using nlohmann::json;

// The longest the program waits for the terminal when its settings say nothing else: the
// no-response time-out it is designed with.
constexpr long long kDefaultLongestWaitMs = 120000;
// Past its longest wait the program has given up; a pause this much longer still comes after
// that, as the recorded one did.
constexpr long long kPastTheWaitMs = 1000;

// "line N: " for the messages about a record.
std::string At(std::size_t line) {
    return "line " + std::to_string(line) + ": ";
}

bool Number(std::string_view text, int& value) {
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return !text.empty();
}

// Milliseconds since the epoch of a record's local time stamp "YYYY-MM-DDTHH:MM:SS.mmm"; a
// text that is not such a time stamp, or names no real time, is refused.
long long Millis(const json& record, std::size_t line) {
    const json* ts = record.contains("ts") ? &record.at("ts") : nullptr;
    const std::string text = ts != nullptr && ts->is_string() ? ts->get<std::string>() : "";
    const std::string_view t = text;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    const bool shaped = t.size() == 23 && t[4] == '-' && t[7] == '-' && t[10] == 'T' &&
                        t[13] == ':' && t[16] == ':' && t[19] == '.' && Number(t.substr(0, 4), y) &&
                        Number(t.substr(5, 2), mo) && Number(t.substr(8, 2), d) &&
                        Number(t.substr(11, 2), h) && Number(t.substr(14, 2), mi) &&
                        Number(t.substr(17, 2), s) && Number(t.substr(20, 3), ms);
    using namespace std::chrono;
    const year_month_day day{year{y}, month{static_cast<unsigned>(mo)},
                             std::chrono::day{static_cast<unsigned>(d)}};
    if (!shaped || !day.ok() || h > 23 || mi > 59 || s > 59) {
        throw ReplayError(At(line) + "the time stamp " +
                          (ts != nullptr ? ts->dump() : std::string("(none)")) +
                          " is not a time of the form YYYY-MM-DDTHH:MM:SS.mmm");
    }
    return duration_cast<milliseconds>(sys_days(day).time_since_epoch()).count() +
           ((h * 60LL + mi) * 60 + s) * 1000 + ms;
}

std::string Bytes(const json& record, const char* key, std::size_t line) {
    if (!record.contains(key) || !record.at(key).is_string())
        throw ReplayError(At(line) + "the record has no text \"" + key + "\"");
    return Utf8ToCp1250(record.at(key).get<std::string>());
}

// The responses the program took apart, masked as recorded, with whether it found their
// checksum right.
struct Judged {
    std::string frame;
    bool matches;
};

// Gives every frame of the stream that the program judged right the checksum of its bytes as
// they are now, so that a masked card number does not make it wrong. A frame judged wrong keeps
// the recorded checksum, which is still wrong for it.
void RestoreChecksums(std::string& stream, const std::vector<Judged>& judged) {
    std::size_t from = 0;
    for (const Judged& j : judged) {
        const std::size_t at = stream.find(j.frame, from);
        if (at == std::string::npos)
            continue;
        from = at + j.frame.size();
        // STX, 36 header bytes with the checksum text at 33 to 36, FS, body, ETX. The program
        // takes the body from the 39th byte and checks it behind an FS, whatever the 38th is.
        if (!j.matches || j.frame.size() < 39)
            continue;
        const std::string covered = std::string(1, FS) + j.frame.substr(38, j.frame.size() - 39);
        stream.replace(at + 33, 4, CrcText(Crc16(covered)));
    }
}

}  // namespace

ReplayPlan PlanReplay(std::string_view journal, std::string_view run) {
    struct Record {
        json value;
        std::size_t line;
    };
    std::vector<Record> records;
    std::istringstream in{std::string(journal)};
    std::string last;
    std::size_t number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        // A line that a full disk cut short is skipped, like any other that is not a record.
        json record = json::parse(line, nullptr, false);
        if (record.is_discarded() || !record.is_object() || !record.contains("run") ||
            !record.at("run").is_string() || !record.contains("event") ||
            !record.at("event").is_string()) {
            continue;
        }
        last = record.at("run").get<std::string>();
        records.push_back({std::move(record), number});
    }
    ReplayPlan plan;
    plan.run = run.empty() ? last : std::string(run);
    if (plan.run.empty())
        throw ReplayError("the journal holds no run");

    struct Event {
        bool from_program;
        std::string bytes;
        long long at;  // from the local time stamp
        long long ms;  // since the run's start; -1 when the record has none
        std::size_t line;
    };
    std::vector<Event> events;
    std::vector<Judged> judged;
    long long longest = kDefaultLongestWaitMs;
    long long previous_ms = -1;
    std::size_t previous_line = 0;
    for (const Record& record : records) {
        const json& r = record.value;
        if (r.at("run") != plan.run)
            continue;
        const std::size_t line = record.line;
        long long ms = -1;
        if (r.contains("ms")) {
            if (!r.at("ms").is_number_unsigned())
                throw ReplayError(At(line) + "\"ms\" is not a count of milliseconds");
            ms = static_cast<long long>(
                std::min<std::uint64_t>(r.at("ms").get<std::uint64_t>(), 1ULL << 52));
            if (ms < previous_ms) {
                throw ReplayError(At(line) + "the record is out of order: " + std::to_string(ms) +
                                  " ms after the start, line " + std::to_string(previous_line) +
                                  " had " + std::to_string(previous_ms));
            }
            previous_ms = ms;
            previous_line = line;
        }
        const long long at = Millis(r, line);
        const std::string event = r.at("event");
        if (event == "start") {
            const json* timeout = r.contains("settings") && r.at("settings").is_object() &&
                                          r.at("settings").contains("timeout_ms")
                                      ? &r.at("settings").at("timeout_ms")
                                      : nullptr;
            if (timeout != nullptr && timeout->is_number_integer() &&
                timeout->get<long long>() > 0) {
                longest = std::min(timeout->get<long long>(), 1LL << 40);
            }
        } else if (event == "sent" && !r.contains("error")) {
            events.push_back({true, Bytes(r, "frame", line), at, ms, line});
        } else if (event == "received") {
            events.push_back({false, Bytes(r, "chunk", line), at, ms, line});
        } else if (event == "response" && r.contains("crc")) {
            const json& crc = r.at("crc");
            if (!crc.is_object() || !crc.contains("matches") || !crc.at("matches").is_boolean())
                throw ReplayError(At(line) + "the response has no checksum verdict");
            judged.push_back({Bytes(r, "frame", line), crc.at("matches").get<bool>()});
        }
    }
    const auto request =
        std::find_if(events.begin(), events.end(), [](const Event& e) { return e.from_program; });
    if (request == events.end())
        throw ReplayError("run " + plan.run + " is not in the journal, or sent no request");
    plan.request = request->bytes;

    // The chunks as one stream, their checksums restored, then cut where they were cut.
    std::string stream;
    for (const Event& e : events) {
        if (!e.from_program)
            stream += e.bytes;
    }
    RestoreChecksums(stream, judged);
    std::size_t offset = 0;
    for (Event& e : events) {
        if (e.from_program)
            continue;
        e.bytes = stream.substr(offset, e.bytes.size());
        offset += e.bytes.size();
    }

    // Pauses come from the milliseconds since the run's start, which no change of the local time
    // moves. Of a journal without them, the local time stamps give them, each at most as long
    // as the program itself waits: across a change to summer time they would be an hour off.
    const long long bound = longest + kPastTheWaitMs;
    const Event* previous = &*request;
    for (auto e = events.begin(); e != events.end(); ++e) {
        if (e == request)
            continue;
        ReplayStep step;
        step.from_program = e->from_program;
        step.bytes = e->bytes;
        const long long pause =
            e->ms >= 0 && previous->ms >= 0 ? e->ms - previous->ms : e->at - previous->at;
        step.delay_ms = static_cast<long>(std::clamp(pause, 0LL, bound));
        previous = &*e;
        if (!step.from_program)
            ++plan.chunks;
        plan.steps.push_back(std::move(step));
    }
    return plan;
}

bool SameFrame(std::string_view recorded, std::string_view unmasked, bool request) {
    // The journal holds the program's frames with card numbers masked (an invoice number may
    // look like one), so the program's frame is compared masked the same way.
    const std::string got = MaskCardNumbers(unmasked);
    if (!request || recorded.size() != got.size() || recorded.size() < 25)
        return recorded == got;
    return recorded.substr(0, 13) == got.substr(0, 13) && recorded.substr(25) == got.substr(25);
}

}  // namespace vendilox::sim
