"""Runs vendilox_ecr for a point-of-sale application and tells it what became of the payment.

One file, standard library only, Python 3.8 or later; copy it into the POS. See README.md beside
it and docs/integration.md of the program for the whole contract.

    client = VendiloxClient(r"C:\\POS\\vendilox_ecr.exe")
    result = client.pay(0, 12345, "00000000", invoice="F2026-0042")
    if result.outcome is Outcome.APPROVED: ...

The outcomes are chosen so that money is never lost: an empty result file after a run that may
have reached the terminal is IN_DOUBT (the client then asks `vendilox_ecr --last`), never "not
paid".
"""

import dataclasses
import enum
import json
import os
import signal
import subprocess
import sys
import threading
import time
from typing import Callable, Dict, List, Optional, Sequence


class Outcome(enum.Enum):
    APPROVED = "Approved"  # the terminal approved: the money moved (a refund was made)
    DECLINED = "Declined"  # the terminal answered with a refusal: no money moved
    IN_DOUBT = "InDoubt"  # the terminal may have charged the card: the cashier checks it
    NOT_SENT = "NotSent"  # nothing reached the terminal: the sale may be tried again
    REFUSED = "Refused"  # the program refused the parameters: nothing was sent
    ERROR = "Error"  # the program could not be run or could not answer


APPROVAL_TEXTS = ("Transakce provedena", "Transakce zrušena")  # the second one: a refund
INPUT_ERROR_CAPTIONS = ("Chybné údaje", "Špatné údaje")
OPERATION_TITLES = (
    "Nákup na terminálu",
    "Storno platby",
    "Návrat transakce",
    "Uzávěrka terminálu",
)
REPORT_LINES = 12
CLOSE_TIMER = 4.0  # seconds from an outcome or a time-out until the program allows closing
# An approval closes the window by itself when the close timer ticks; a close request is sent
# only well after that, should the window have stayed open, so as not to meet the program ending.
SELF_CLOSE_GRACE = 5.0


@dataclasses.dataclass
class Report:
    """One 12-line report of the result file."""

    response_code: str
    terminal_number: str
    batch_number: str
    type_code: str
    card_type_code: str
    card_number: str
    authorization_code: str
    date: str
    time: str
    amount_digits: str
    header_flag: str
    status_text: str  # "Stav po zpracování: ..."
    type_name: str
    card_name: str
    amount_text: str  # "123,45" without " Kč"
    lines: List[str]

    @property
    def approved(self) -> bool:
        code = self.response_code
        return is_code(code) and int(code) == 0 and self.status_text in APPROVAL_TEXTS

    @property
    def declined(self) -> bool:
        # A response code of one to three digits other than success: the terminal refused.
        code = self.response_code
        return is_code(code) and int(code) != 0


@dataclasses.dataclass
class Result:
    outcome: Outcome
    exit_code: Optional[int]  # of the run (or of --last for last())
    reports: List[Report]  # every report of the result file, in order
    message: str = ""  # why, for the log and the cashier
    stderr: List[str] = dataclasses.field(default_factory=list)  # unattended lines, decoded
    last: Optional[dict] = None  # the JSON answer of --last, when it was asked

    @property
    def report(self) -> Optional[Report]:
        return self.reports[-1] if self.reports else None


def is_code(code: str) -> bool:
    """One to three decimal digits: a response code the terminal uses for an outcome."""
    return 1 <= len(code) <= 3 and all(c in "0123456789" for c in code)


def parse_reports(data: bytes) -> Optional[List[Report]]:
    """The reports of a result file, or None when the file is not whole reports."""
    if not data:
        return []
    if not data.endswith(b"\r\n"):
        return None
    lines = data[:-2].decode("cp1250", errors="replace").split("\r\n")
    if len(lines) % REPORT_LINES != 0:
        return None
    labels = (
        "Stav po zpracování: ",
        "Číslo terminálu POS: ",
        "Číslo dávky: ",
        "Typ transakce: ",
        "Typ karty: ",
        "Číslo karty: ",
        "Autorizační kód: ",
        "Datum transakce: ",
        "Čas transakce: ",
        "Částka transakce: ",
    )
    reports = []
    for start in range(0, len(lines), REPORT_LINES):
        chunk = lines[start : start + REPORT_LINES]
        columns = chunk[0].split("|")
        if len(columns) != 12 or columns[11] != "" or chunk[1] != "-" * 35:
            return None
        texts = []
        for label, line in zip(labels, chunk[2:]):
            if not line.startswith(label):
                return None
            texts.append(line[len(label) :])
        if not texts[9].endswith(" Kč"):
            return None
        reports.append(
            Report(*columns[:11], status_text=texts[0], type_name=texts[3],
                   card_name=texts[4], amount_text=texts[9][:-3], lines=chunk)
        )
    return reports


def outcome_of_reports(reports: List[Report]) -> Outcome:
    """Every report an approval: APPROVED; every one a decline: DECLINED; else IN_DOUBT."""
    if reports and all(r.approved for r in reports):
        return Outcome.APPROVED
    if reports and all(r.declined for r in reports):
        return Outcome.DECLINED
    return Outcome.IN_DOUBT  # no report, a code that is not a number, or reports that disagree


def unescape(text: str) -> str:
    """An unattended line's text with its \\xNN and \\\\ escapes undone."""
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\" and text[i + 1 : i + 2] == "\\":
            out.append("\\")
            i += 2
        elif text[i] == "\\" and text[i + 1 : i + 2] == "x" and len(text) >= i + 4:
            out.append(chr(int(text[i + 2 : i + 4], 16)))
            i += 4
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def default_close_request(process: subprocess.Popen) -> None:
    """The system's close command: taskkill without /F on Windows, SIGTERM elsewhere. The
    program refuses it until it allows closing, so it never cuts a transaction short."""
    if os.name == "nt":
        subprocess.run(["taskkill", "/PID", str(process.pid)],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    else:
        try:
            os.kill(process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass


class VendiloxClient:
    def __init__(
        self,
        exe: str,
        result_file: Optional[str] = None,
        unattended: bool = False,
        max_wait: float = 180.0,
        env: Optional[Dict[str, str]] = None,
        launcher: Sequence[str] = (),
        close_request: Callable[[subprocess.Popen], None] = default_close_request,
    ):
        """exe: the program; result_file: PathToTxt + "vendilox.txt" (default: beside the exe);
        unattended: VENDILOX_UNATTENDED=1, no boxes, lines on standard error; max_wait: seconds
        after which a run still going gets close requests (above 21 + 5 + Timeout + 5 s);
        launcher: put before the exe (["wine"] for the Windows program on Linux)."""
        self.exe = exe
        self.result_file = result_file or os.path.join(
            os.path.dirname(os.path.abspath(exe)), "vendilox.txt")
        self.unattended = unattended
        self.max_wait = max_wait
        self.env = env
        self.launcher = list(launcher)
        self.close_request = close_request

    def pay(self, type_: int, amount: int, auth_code: str = "00000000",
            invoice: Optional[str] = None, ask_last: bool = True) -> Result:
        """One operation: type_ 0 purchase, 4 void, 10 refund, 60 closing; amount in hundredths.
        The auth code (8 characters) is required by the program for every type."""
        params = [str(type_), str(amount), auth_code]
        if invoice:
            params.append(invoice)
        try:
            code, stderr, _ = self._run(params)
        except OSError as error:
            return Result(Outcome.ERROR, None, [], "the program did not start: %s" % error)
        boxes = [line[len("box: "):] for line in stderr if line.startswith("box: ")]
        if code != 0:
            for box in boxes:
                caption, _, text = box.partition(": ")
                if caption in INPUT_ERROR_CAPTIONS or text.endswith("is not a valid integer value."):
                    return Result(Outcome.REFUSED, code, [], box, stderr)
                if caption == "vendilox_ecr":  # another instance runs; this one did nothing
                    return Result(Outcome.ERROR, code, [], box, stderr)
            # A link or program error: the request may or may not have gone out.
            result = Result(Outcome.IN_DOUBT, code, [], "; ".join(boxes) or "exit code 1", stderr)
        else:
            reports = self._read_reports()
            if reports is None:
                result = Result(Outcome.IN_DOUBT, code, [], "result file unreadable", stderr)
            elif not reports:
                result = Result(Outcome.IN_DOUBT, code, [],
                                "no response accepted (time-out or unknown message)", stderr)
            else:
                result = Result(outcome_of_reports(reports), code, reports, "", stderr)
        if result.outcome is Outcome.IN_DOUBT and ask_last:
            self._resolve(result, params)
        return result

    def last(self) -> Result:
        """vendilox_ecr --last: what became of the last run, from the program's journal."""
        try:
            code, stderr, stdout = self._run(["--last"])
        except OSError as error:
            return Result(Outcome.ERROR, None, [], "the program did not start: %s" % error)
        answer = None
        for line in stdout:
            try:
                answer = json.loads(line)
            except ValueError:
                continue
        reports = self._read_reports() or []
        boxes = [line[len("box: "):] for line in stderr if line.startswith("box: ")]
        message = (answer or {}).get("error") or "; ".join(boxes)
        if code == 0 and reports:
            outcome = outcome_of_reports(reports)
        elif code == 2 or code == 0:
            outcome = Outcome.IN_DOUBT
        elif code == 3:
            outcome = Outcome.NOT_SENT
        else:
            outcome, reports = Outcome.ERROR, []
            message = message or "no answer from the journal"
        return Result(outcome, code, reports, message, stderr, answer)

    def _resolve(self, result: Result, params: List[str]) -> None:
        """Asks --last about a run that left the outcome open; only an answer about this very
        run (the same parameters) may settle it."""
        last = self.last()
        result.last = last.last
        if last.last is None or last.last.get("params") != params:
            result.message += "; --last gave no answer about this run: ask it again later"
            return
        if last.outcome in (Outcome.APPROVED, Outcome.DECLINED, Outcome.NOT_SENT):
            result.outcome = last.outcome
            result.reports = last.reports
        result.message += "; --last: %s" % last.last.get("classification")

    def _read_reports(self) -> Optional[List[Report]]:
        try:
            with open(self.result_file, "rb") as f:
                return parse_reports(f.read())
        except OSError:
            return None

    def _run(self, params: List[str]):
        """Runs the program to its end, reading both of its outputs while it runs, and returns
        the exit code, the unattended lines of standard error and the lines of standard output.
        A run is never killed: past its time it only gets close requests."""
        env = dict(os.environ)
        env.update(self.env or {})
        if self.unattended:
            env["VENDILOX_UNATTENDED"] = "1"
        process = subprocess.Popen(
            self.launcher + [self.exe] + params, env=env, stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        err_lines: List[str] = []
        out_lines: List[str] = []
        close_from: List[float] = []  # when to ask to close, from the first outcome caption

        def read(stream, sink, is_stderr):
            for raw in iter(stream.readline, b""):
                line = raw.decode("utf-8", errors="replace").rstrip("\r\n")
                if is_stderr:
                    if not line.startswith(("box: ", "status: ", "log: ")):
                        continue  # the toolkit's own lines
                    line = unescape(line)
                    if line.startswith("status: ") and not close_from:
                        caption = line.split(" ", 2)[2] if line.count(" ") >= 2 else ""
                        if caption in APPROVAL_TEXTS:
                            close_from.append(time.monotonic() + CLOSE_TIMER + SELF_CLOSE_GRACE)
                        elif caption not in OPERATION_TITLES:
                            close_from.append(time.monotonic() + CLOSE_TIMER + 0.5)
                sink.append(line)

        readers = [
            threading.Thread(target=read, args=(process.stderr, err_lines, True), daemon=True),
            threading.Thread(target=read, args=(process.stdout, out_lines, False), daemon=True),
        ]
        for reader in readers:
            reader.start()
        started = time.monotonic()
        next_close = None
        while process.poll() is None:
            now = time.monotonic()
            # Once the program showed an outcome or a time-out, its window closes by itself
            # CLOSE_TIMER seconds later or stays open for a user: then it is asked to close.
            due = min([started + self.max_wait] + close_from)
            if now >= due and (next_close is None or now >= next_close):
                self.close_request(process)
                next_close = now + 1.0
            time.sleep(0.05)
        for reader in readers:
            # A Wine program's helpers may hold its outputs open after it ended.
            reader.join(timeout=5.0)
        return process.returncode, list(err_lines), list(out_lines)
