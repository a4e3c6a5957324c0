/*
 * Turns the simulator's command line into an Options value and holds the text that --help prints.
 * ParseOptions walks argv with getopt_long and hands each value to a small parser: a bounded
 * number, a response text converted to Windows-1250, the listen address, or a scenario with its
 * argument. Each parser throws UsageError on a bad value. Only after the whole line is read does
 * ParseOptions check the options against each other and fill in the defaults that depend on the
 * scenario. So options may come in any order, and a repeated option keeps its last value, although
 * more than one link option is refused.
 */
#include "options.hpp"

#include <getopt.h>

#include <charconv>
#include <string_view>

#include "link.hpp"
#include "protocol/cp1250.hpp"
#include "protocol/text.hpp"

namespace vendilox::sim {

namespace {

// Upper bound for every millisecond option: 3 600 000 ms is 3600 s, one hour, the "0 to 3600000"
// that the help text promises.
constexpr long kMaxMs = 3'600'000;

// The help text states the ranges, defaults and cross-option rules that ParseOptions and
// ParseNumber enforce, so a change to a limit or a check has to be made in both places.
const char kHelp[] = R"(Usage: vendilox-terminal-sim [OPTION]...
Plays a payment terminal for vendilox_ecr, over TCP or a serial line, so that the program and a
POS integration can be tried without a terminal. Each transaction is: the program's request is
read and checked, the terminal answers as the scenario says, and the program's answer to the
response is checked. One line per transaction goes to standard output.

Link (one of):
  --listen ADDR:PORT      listen for the program's TCP connection (default 127.0.0.1:2050);
                          port 0 picks a free port. First output line: "listening ADDR:PORT".
                          One transaction per connection, connections served one after another.
  --pty                   create a pseudo-terminal and play the terminal on its master side;
                          first output line: "pty PATH", the port name for the settings file.
                          The program may close and reopen the port between transactions.
  --serial PATH           use a serial device (raw, 9600 baud, 8N1); first line: "serial PATH".
  --port PATH             the same as --serial; on Windows PATH is a COM port (COM7), one of a
                          pair of virtual COM ports connected to each other, the program's
                          settings naming the other one. Windows has no pseudo-terminals: --pty
                          and the vanish scenario are refused there.

Scenario:
  --scenario NAME         how the terminal answers (default approve):
      approve             activity confirmations, then an approving response (code 000)
      decline[:CODE]      the same, but declined with response code CODE (1 to 3 digits,
                          default 61); a declined response carries no authorization code
      crc-error-once      a response with a wrong checksum first; after the program's
                          checksum-error frame, the same response with the right checksum
      silent              never answers
      confirm-only        activity confirmations every --confirm-interval, never a response
                          (without end unless --confirmations is given)
      slow                like approve, with 3 confirmations 2000 ms apart unless
                          --confirmations / --confirm-interval say otherwise
      chunked             like approve, the response written in pieces of --chunk-size bytes
                          with --chunk-delay between them
      garbage[:HEX]       confirmations, then bytes that are not a frame instead of the
                          response: by default "NOT A FRAME" ETX FS "?", or the bytes written
                          in HEX (pairs of hexadecimal digits)
      disconnect          closes the connection right after the request (TCP only)
      together            like approve, but the last activity confirmation and the response
                          are written in one piece, as one TCP read may deliver them
      code:TEXT           like approve, but the response code is TEXT, sent as given: 0 to 3
                          printable characters, digits or not (code: gives an empty R field)
      reset               like approve, and once the program has confirmed the response, the
                          connection is reset 200 ms later (TCP only)
      vanish              right after the request the line goes away, as a USB adapter pulled
                          out: the pseudo-terminal is closed, the program's port fails, and the
                          simulator ends after its line (--pty only)

Timing (milliseconds, 0 to 3600000):
  --confirmations N       activity confirmations before the response (default 1)
  --confirm-interval MS   from the request to the first confirmation and between
                          confirmations (default 200)
  --response-delay MS     from the last confirmation (or the request) to the response
                          (default 300)
  --reply-timeout MS      how long the program's answer to a response is awaited (default 5000)
  --request-timeout MS    how long a request that has begun may take to complete (default 10000)
  --chunk-size N          bytes per piece in the chunked scenario (default 4); given with
                          crc-error-once, both of its responses are sent in such pieces
  --chunk-delay MS        pause between pieces in the chunked scenario (default 50)

Response content (texts in UTF-8, sent in Windows-1250):
  --terminal-id ID        terminal identifier in the header, exactly 8 characters
                          (default 87654321)
  --card TEXT             card number after P (default 411111******1111)
  --card-name TEXT        card name after J (default VISA)
  --auth-code TEXT        authorization code after F (default 12345678)
  --batch TEXT            batch number after L (default 0000123)
  The response echoes the request's T and B fields, carries the current local time in the
  header and the response code in R. A terminal closing (T60) carries no card fields.

Replay of a run from the program's transaction journal (instead of a scenario):
  --replay FILE           plays the terminal's side of a journalled run: the program's
                          request is awaited, then the recorded chunks are sent in their order,
                          with the pauses they arrived with (from the records' "ms", or from
                          their local time stamps in a journal without it; none longer than the
                          run's no-response time-out, 120 s when it is 0, and a second); a
                          chunk recorded after one of the program's frames waits for the
                          program's frame of that place. Frames whose card number the journal
                          masked get the checksum the terminal's frame had: recomputed where the
                          program found it right, as recorded where it found it wrong. Output:
                          one line per frame of the program, "replay frame=N recorded=...
                          got=... same=yes|no" (compared with card numbers masked as in the
                          journal, the request's date and time aside), then "replay run=ID
                          chunks=N frames=N same=yes|no". The simulator ends once the program
                          has closed its side. A journal whose run has a time stamp that is no
                          time, "ms" that go back or a record without its frame or chunk is
                          refused with a message that names the line.
  --run ID                the run to replay (the "run" of its records); default: the file's
                          last run

Serial line:
  --stale-approval        before the first line of output, writes a complete approving response
                          for another amount (B54321, dated 2001-01-01 12:00:00) to the line, as
                          a terminal may have left it after an earlier run closed the port; the
                          transactions then go as the scenario says (--pty or --serial only)

Other:
  --count N               end after N transactions (default: run until SIGTERM or SIGINT;
                          on Windows Ctrl+C, Ctrl+Break or the console's closing)
  --verbose               every byte sent and received, in hexadecimal, on standard error
  --version               the simulator's version, one line
  -h, --help              this text

Output: one line per transaction, blank-separated key=value pairs, always the same keys in this
order; bytes outside 0x21-0x7E and '%' in values are written %XX:
  txn               number of the transaction, from 1
  link              tcp or serial
  scenario          the scenario as given
  request           ok, bad-frame, bad-length, bad-crc (a bad request is not answered), or
                    none (the program closed the link without sending a request)
  reason            for bad-frame: no-stx, no-etx, short, header-bytes, identifier, datetime,
                    flags, length-text, crc-text, no-body, field, no-type, incomplete
  type amount invoice auth closing
                    the request's T, B, S, F and L field values
  confirmations     activity confirmations sent
  answer            approve, decline, code, garbage, disconnect, vanish, none; for crc-error-once bad-crc
                    (the program accepted the wrong checksum) or bad-crc+approve
  code              response code of the last response sent
  first_reply first_reply_ms
                    crc-error-once only: the program's answer to the response with the wrong
                    checksum, and how long after it
  reply             the program's answer to the last response (or, without a response, to
                    anything sent): confirm, reject, unexpected, partial or none
  reply_ms          ms from the last byte of the response to the answer's last byte
  end               reply, timeout, closed (by the program), next (a new request or
                    connection came), stopped (signal), disconnect, reset or vanished
  req_header req_body reply_bytes
                    the request's header and body, and the bytes of the answer, exactly

Bytes the program sends after its answer was judged are reported on a line of their own,
"late txn=N bytes=...", since the program has nothing more to send then.

With --count, the simulator ends after the last transaction once the program has closed its side
of the link (TCP, --pty); on a --serial device, at once.

Exit status: 0 when stopped or after --count transactions, 1 when the link fails, 2 for a bad
command line.
)";

// Reads the whole of text as a decimal long within [min, max] and names the option in the error.
// "12x" stops std::from_chars at 'x', so end falls short and the value is refused. "-5" parses,
// but with min 0 it is refused by the range test.
long ParseNumber(std::string_view option, const char* text, long min, long max) {
    const std::string_view value(text);
    long number = 0;
    // std::from_chars accepts an optional '-' but no '+' and no leading blanks, so " 5" and "+5"
    // end with an error.
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    // An empty value is refused first. An out-of-range parse (std::errc::result_out_of_range)
    // fails the error test as well, so a number too big for long gets the same message as one
    // outside [min, max].
    if (value.empty() || error != std::errc() || end != value.data() + value.size() ||
        number < min || number > max) {
        throw UsageError(std::string(option) + ": '" + std::string(value) +
                         "' is not a number from " + std::to_string(min) + " to " +
                         std::to_string(max));
    }
    return number;
}

// A text for a response field: converted to Windows-1250, without control bytes, which would
// break the frame.
std::string ParseText(std::string_view option, const char* text) {
    // The input is taken as UTF-8, as main hands every argument over.
    const std::string utf8(text);
    const std::string bytes = Utf8ToCp1250(utf8);
    // A text is accepted only when converting the Windows-1250 bytes back yields the same UTF-8,
    // so the bytes put into the frame say what the user typed.
    if (Cp1250ToUtf8(bytes) != utf8) {
        throw UsageError(std::string(option) + ": '" + utf8 +
                         "' has characters that Windows-1250 lacks");
    }
    // The test runs on the converted bytes. The cast to unsigned char keeps Windows-1250 letters
    // at 0x80 and above from counting as below 0x20.
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            throw UsageError(std::string(option) + ": control characters are not allowed");
        }
    }
    // The returned value is in Windows-1250, not UTF-8. Its size is therefore its count of
    // characters, one byte each, which the --terminal-id length check depends on.
    return bytes;
}

// Turns pairs of hexadecimal digits into bytes for garbage:HEX. For example "1F41" gives two
// bytes, 1*16+15 = 31 and 4*16+1 = 65.
std::string ParseHex(const std::string& text) {
    // The length is checked before any digit, so "ABC" is refused for its odd size even though
    // every digit is valid.
    if (text.empty() || text.size() % 2 != 0) {
        throw UsageError(
            "--scenario garbage:HEX: an even, non-zero number of hexadecimal digits is needed");
    }
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigitValue(text[i]), low = HexDigitValue(text[i + 1]);
        // HexDigitValue signals a non-hex character with a negative value, and one bad digit
        // anywhere refuses the whole text.
        if (high < 0 || low < 0)
            throw UsageError("--scenario garbage:HEX: '" + text + "' is not hexadecimal");
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return bytes;
}

// Splits "NAME[:ARG]" at the first colon, finds NAME in the table and checks ARG by the scenario's
// own rule. Only the fields that belong to that scenario are written, so a later --scenario
// replaces the scenario and its text but leaves values an earlier one set.
void ParseScenario(Options& options, const std::string& text) {
    const std::size_t colon = text.find(':');
    // With no colon, substr(0, npos) keeps the whole text as the name.
    const std::string name = text.substr(0, colon);
    // A trailing colon counts as an argument, even an empty one. So "approve:" is refused as
    // taking no argument, and "code:" gives an empty code.
    const bool has_arg = colon != std::string::npos;
    const std::string arg = has_arg ? text.substr(colon + 1) : "";
    // The text is kept exactly as given, since the output's scenario key reports it that way.
    options.scenario_text = text;

    // One row for each accepted scenario name. takes_arg allows, but never requires, a part after
    // the colon.
    struct Row {
        const char* name;
        Scenario scenario;
        bool takes_arg;
    };
    static constexpr Row kRows[] = {
        {"approve", Scenario::Approve, false},
        {"decline", Scenario::Decline, true},
        {"crc-error-once", Scenario::CrcErrorOnce, false},
        {"silent", Scenario::Silent, false},
        {"confirm-only", Scenario::ConfirmOnly, false},
        {"slow", Scenario::Slow, false},
        {"chunked", Scenario::Chunked, false},
        {"garbage", Scenario::Garbage, true},
        {"disconnect", Scenario::Disconnect, false},
        {"together", Scenario::Together, false},
        {"code", Scenario::Code, true},
        {"reset", Scenario::Reset, false},
        {"vanish", Scenario::Vanish, false},
    };
    // A linear search by exact, case-sensitive name. The first matching row decides, and the
    // function returns from inside the loop.
    for (const Row& row : kRows) {
        if (name != row.name)
            continue;
        if (has_arg && !row.takes_arg)
            throw UsageError("--scenario " + name + " takes no argument");
        options.scenario = row.scenario;
        // decline with no argument leaves decline_code as Options set it. With one, only 1 to 3
        // plain digits are taken.
        if (row.scenario == Scenario::Decline && has_arg) {
            if (arg.empty() || arg.size() > 3 ||
                arg.find_first_not_of("0123456789") != std::string::npos) {
                throw UsageError("--scenario decline:CODE: '" + arg +
                                 "' is not a code of 1 to 3 digits");
            }
            // Left-padded to three digits: "decline:7" gives "007", and "decline:61" gives "061".
            options.decline_code = std::string(3 - arg.size(), '0') + arg;
        }
        // Unlike decline, code needs its colon. The argument may be empty, and it may hold up to
        // three characters from 0x20 to 0x7E, space included. It is stored unpadded, so "code:5"
        // sends "5".
        if (row.scenario == Scenario::Code) {
            if (!has_arg || arg.size() > 3 ||
                arg.find_first_not_of("!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                      "[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~ ") !=
                    std::string::npos) {
                throw UsageError("--scenario code:TEXT: '" + arg +
                                 "' is not 0 to 3 printable characters");
            }
            options.response_code = arg;
        }
        if (row.scenario == Scenario::Garbage) {
            // The default bytes are the "NOT A FRAME" ETX FS "?" that the help text describes.
            options.garbage = has_arg ? ParseHex(arg) : std::string("NOT A FRAME\x03\x1C?");
        }
        return;
    }
    // Reached only when no row matched the name. An argument on an unknown name does not change
    // the message.
    throw UsageError("--scenario: unknown scenario '" + name + "' (see --help)");
}

// Four decimal numbers from 0 to 255 separated by dots, without leading zeros, as the system's
// address parser takes them: "127.0.0.1", never "127.1" or "0x7f.0.0.1".
bool IsIpv4(std::string_view text) {
    int parts = 0;
    while (parts < 4) {
        std::size_t digits = 0;
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
            ++digits;
        // A lone "0" passes, but "01" fails on the leading-zero rule, and "256" fails the range.
        if (digits == 0 || digits > 3 || (digits > 1 && text[0] == '0') ||
            std::stoi(std::string(text.substr(0, digits))) > 255) {
            return false;
        }
        text.remove_prefix(digits);
        // Only the first three numbers must be followed by a dot. "127.1" fails because text is
        // empty where a dot is needed after its second number.
        if (++parts < 4) {
            if (text.empty() || text[0] != '.')
                return false;
            text.remove_prefix(1);
        }
    }
    return text.empty();
}

void ParseListen(Options& options, const std::string& text) {
    // Splits at the last colon, so the port is whatever follows it. "a:b:1" leaves "a:b" as the
    // address, which IsIpv4 then refuses.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        throw UsageError("--listen: '" + text + "' is not ADDR:PORT, e.g. 127.0.0.1:0");
    }
    options.listen_address = text.substr(0, colon);
    if (!IsIpv4(options.listen_address)) {
        throw UsageError("--listen: '" + options.listen_address +
                         "' is not a numeric IPv4 address");
    }
    // The range check keeps the cast exact. Port 0 is allowed and, per the help text, picks a free
    // port.
    options.listen_port = static_cast<std::uint16_t>(
        ParseNumber("--listen port", text.c_str() + colon + 1, 0, 65535));
}

// getopt_long returns val for a long option. Starting at 1000 keeps these ids apart from the
// character codes it also returns: 'h', ':' for a missing value and '?' for an unknown option.
enum OptionId {
    kListen = 1000,
    kPty,
    kSerial,
    kScenario,
    kCount,
    kConfirmations,
    kConfirmInterval,
    kResponseDelay,
    kReplyTimeout,
    kRequestTimeout,
    kChunkSize,
    kChunkDelay,
    kTerminalId,
    kCard,
    kCardName,
    kAuthCode,
    kBatch,
    kVerbose,
    kReplay,
    kRun,
    kStaleApproval,
    kVersion,
};

}  // namespace

// Returns a pointer to the static array, which lives as long as the program.
const char* HelpText() {
    return kHelp;
}

Options ParseOptions(int argc, char** argv) {
    // "serial" and "port" share kSerial, so either one sets the same fields and counts as the same
    // link. The all-null last entry ends the table, as getopt_long requires.
    static const option kLong[] = {
        {"listen", required_argument, nullptr, kListen},
        {"pty", no_argument, nullptr, kPty},
        {"serial", required_argument, nullptr, kSerial},
        {"port", required_argument, nullptr, kSerial},
        {"stale-approval", no_argument, nullptr, kStaleApproval},
        {"scenario", required_argument, nullptr, kScenario},
        {"count", required_argument, nullptr, kCount},
        {"confirmations", required_argument, nullptr, kConfirmations},
        {"confirm-interval", required_argument, nullptr, kConfirmInterval},
        {"response-delay", required_argument, nullptr, kResponseDelay},
        {"reply-timeout", required_argument, nullptr, kReplyTimeout},
        {"request-timeout", required_argument, nullptr, kRequestTimeout},
        {"chunk-size", required_argument, nullptr, kChunkSize},
        {"chunk-delay", required_argument, nullptr, kChunkDelay},
        {"terminal-id", required_argument, nullptr, kTerminalId},
        {"card", required_argument, nullptr, kCard},
        {"card-name", required_argument, nullptr, kCardName},
        {"auth-code", required_argument, nullptr, kAuthCode},
        {"batch", required_argument, nullptr, kBatch},
        {"verbose", no_argument, nullptr, kVerbose},
        {"replay", required_argument, nullptr, kReplay},
        {"run", required_argument, nullptr, kRun},
        {"version", no_argument, nullptr, kVersion},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };

    Options options;
    // Counts every link option given, a repeat of the same one too, so "--pty --pty" is refused
    // after the loop.
    int links = 0;
    // These flags record whether the user set the values that the slow and confirm-only scenarios
    // would otherwise default.
    bool confirmations_given = false, interval_given = false;
    opterr = 0;  // the messages below say more than getopt's
    // Starts the scan at argv[1] whatever an earlier scan left in optind.
    optind = 1;
    for (;;) {
        // The leading ':' in the option string makes a missing value come back as ':' instead of
        // '?', so the two errors can be told apart below.
        const int id = getopt_long(argc, argv, ":h", kLong, nullptr);
        if (id == -1)
            break;
        // optarg is copied before the next call, which may change it. It is null for options that
        // take no value, and those cases never read arg.
        const char* arg = optarg;
        switch (id) {
            case 'h':
                options.help = true;
                break;
            case kListen:
                ParseListen(options, arg);
                // The last link option given decides the mode. The links counter makes sure there
                // was only one.
                options.link = LinkMode::Tcp;
                ++links;
                break;
            case kPty:
                options.link = LinkMode::Pty;
                ++links;
                break;
            case kSerial:
                options.serial_path = arg;
                // An empty path, as in --serial "", is refused here instead of failing later when
                // the device is opened.
                if (options.serial_path.empty())
                    throw UsageError("--serial, --port: the device path is empty");
                options.link = LinkMode::Serial;
                ++links;
                break;
            case kScenario:
                ParseScenario(options, arg);
                break;
            case kCount:
                // The minimum of 1 keeps 0 from meaning "no transactions". Leaving --count out is
                // what keeps the simulator serving until a stop.
                options.count = ParseNumber("--count", arg, 1, 1'000'000'000);
                break;
            case kConfirmations:
                // 0 is valid and means a response with no confirmation before it. The endless case
                // is not given here: ParseOptions sets it for confirm-only after the loop.
                options.confirmations = ParseNumber("--confirmations", arg, 0, 1'000'000);
                confirmations_given = true;
                break;
            case kConfirmInterval:
                options.confirm_interval_ms = ParseNumber("--confirm-interval", arg, 0, kMaxMs);
                interval_given = true;
                break;
            case kResponseDelay:
                options.response_delay_ms = ParseNumber("--response-delay", arg, 0, kMaxMs);
                break;
            case kReplyTimeout:
                options.reply_timeout_ms = ParseNumber("--reply-timeout", arg, 0, kMaxMs);
                break;
            case kRequestTimeout:
                options.request_timeout_ms = ParseNumber("--request-timeout", arg, 0, kMaxMs);
                break;
            case kChunkSize:
                options.chunk_size = ParseNumber("--chunk-size", arg, 1, 65536);
                // Kept apart from the value because, per the help text, a size given with
                // crc-error-once also splits that scenario's responses.
                options.chunk_size_given = true;
                break;
            case kChunkDelay:
                options.chunk_delay_ms = ParseNumber("--chunk-delay", arg, 0, kMaxMs);
                break;
            case kTerminalId:
                options.terminal.terminal_id = ParseText("--terminal-id", arg);
                // The length is taken on the Windows-1250 bytes, which are one per character, so
                // eight accented letters pass as 8. The message quotes the original UTF-8
                // argument.
                if (options.terminal.terminal_id.size() != 8) {
                    throw UsageError("--terminal-id: '" + std::string(arg) +
                                     "' does not have exactly 8 characters");
                }
                break;
            case kCard:
                options.terminal.card = ParseText("--card", arg);
                break;
            case kCardName:
                options.terminal.card_name = ParseText("--card-name", arg);
                break;
            case kAuthCode:
                options.terminal.auth_code = ParseText("--auth-code", arg);
                break;
            case kBatch:
                options.terminal.batch = ParseText("--batch", arg);
                break;
            case kVerbose:
                options.verbose = true;
                break;
            case kReplay:
                options.replay_file = arg;
                if (options.replay_file.empty())
                    throw UsageError("--replay: the journal file's path is empty");
                break;
            case kRun:
                // An empty ID is stored as given, and the check after the loop treats it like no
                // --run at all.
                options.replay_run = arg;
                break;
            case kStaleApproval:
                options.stale_approval = true;
                break;
            case kVersion:
                options.version = true;
                break;
            case ':':
                // getopt_long has already stepped optind past the option that lacks its value, so
                // argv[optind - 1] names it.
                throw UsageError(std::string(argv[optind - 1]) + ": a value is needed");
            // Reached for '?', an unknown option. The message quotes the argument getopt_long last
            // consumed.
            default:
                throw UsageError(std::string("unknown option '") + argv[optind - 1] +
                                 "' (see --help)");
        }
    }
    // Anything left after the options is a positional argument, and the simulator takes none.
    if (optind < argc)
        throw UsageError(std::string("unexpected argument '") + argv[optind] + "' (see --help)");
    // Cross-option checks run only after the loop, so they hold whatever order the options came
    // in, for example "--scenario vanish --pty".
    if (links > 1)
        throw UsageError("--listen, --pty and --serial (--port) exclude each other; give one");
    // --run only chooses a run inside a replay journal, so it is meaningless without --replay.
    if (!options.replay_run.empty() && options.replay_file.empty())
        throw UsageError("--run needs --replay FILE");
    // The stale response is written to the serial line before serving starts, which a TCP link
    // cannot do.
    if (options.stale_approval && options.link == LinkMode::Tcp)
        throw UsageError("--stale-approval needs a serial line (--pty or --serial)");
    // disconnect and reset work on the connection itself, so they need TCP. The same pattern
    // follows for vanish, which needs a pseudo-terminal.
    if (options.scenario == Scenario::Disconnect && options.link != LinkMode::Tcp) {
        throw UsageError("--scenario disconnect needs a TCP link: a serial line cannot be hung up");
    }
    if (options.scenario == Scenario::Reset && options.link != LinkMode::Tcp) {
        throw UsageError("--scenario reset needs a TCP link: a serial line cannot be reset");
    }
    if (options.scenario == Scenario::Vanish && options.link != LinkMode::Pty) {
        throw UsageError("--scenario vanish needs --pty: only a pseudo-terminal can be made to go");
    }
    // On a system where HasPseudoTerminals reports none, --pty is refused at parse time instead of
    // failing when the link is opened.
    if (options.link == LinkMode::Pty && !HasPseudoTerminals()) {
        throw UsageError(
            "--pty: this system has no pseudo-terminals; use --port COMn with one of a pair of "
            "virtual COM ports");
    }
    // slow only fills in values the user left out. "--scenario slow --confirmations 5" keeps 5 and
    // takes the 2000 ms interval.
    if (options.scenario == Scenario::Slow) {
        if (!confirmations_given)
            options.confirmations = 3;
        if (!interval_given)
            options.confirm_interval_ms = 2000;
    }
    // With --confirmations given, confirm-only sends that many and then stops. Without it,
    // confirmations go on without end.
    if (options.scenario == Scenario::ConfirmOnly && !confirmations_given) {
        // Endless confirmations without a pause between them would flood the program.
        if (options.confirm_interval_ms == 0) {
            throw UsageError(
                "--scenario confirm-only without --confirmations needs a --confirm-interval above "
                "0");
        }
        // -1 marks the endless series that the help text describes for confirm-only. It is the
        // only negative value, since the option itself accepts 0 and up.
        options.confirmations = -1;
    }
    return options;
}

}  // namespace vendilox::sim
