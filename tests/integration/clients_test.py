#!/usr/bin/env python3
"""The integrators' clients of examples/ against the real program and the terminal simulator.

    clients_test.py --ecr EXE --sim SIM --case NAME -- CLIENT_COMMAND...
    clients_test.py --wine-exe EXE.exe --wine-prefix SCRIPT --wine-template DIR --sim SIM
                    --python-client DIR

CLIENT_COMMAND is a client's demo program (examples/*/); the driver adds "--unattended EXE pay
TYPE AMOUNT AUTHCODE [INVOICE]" or "--unattended EXE last" and compares the key=value lines it
prints with the case's row. Each case runs in a network namespace of its own, so the program's
single-instance guard and the loopback port are the case's alone; the settings always name
127.0.0.1. The Wine case runs the Python client against the Windows program in a Wine prefix
cloned for it. Exit code 77 marks a case skipped.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
CLIENT_BOUND = 90  # seconds; the slowest case, a silent terminal, needs about 10

# name: (simulator scenario, pay parameters, expected lines of the client, expected fields of
# the simulator's transaction line, or None when no request may reach it)
CASES = {
    "approved_invoice": (
        ["--scenario", "approve"],
        ["0", "12345", "AB12CD34", "F2026/0042"],
        {"outcome": "Approved", "exit_code": "0", "reports": "1", "response_code": "000",
         "status": "Transakce provedena", "type_name": "nákup na terminálu",
         "auth_code": "12345678", "amount_text": "123,45"},
        {"type": "00", "amount": "12345", "invoice": "F2026/0042", "reply": "confirm"},
    ),
    "declined": (
        ["--scenario", "decline:61"],
        ["0", "2500", "AB12CD34"],
        {"outcome": "Declined", "exit_code": "0", "reports": "1", "response_code": "061",
         "status": "Zrušeno zákazníkem", "auth_code": ""},
        {"amount": "2500", "answer": "decline", "reply": "confirm"},
    ),
    "refund": (
        ["--scenario", "approve"],
        ["10", "5000", "AB12CD34"],
        {"outcome": "Approved", "exit_code": "0", "reports": "1", "response_code": "000",
         "status": "Transakce zrušena", "type_name": "návrat transakce", "amount_text": "50,00"},
        {"type": "10", "amount": "5000", "auth": "AB12CD34", "reply": "confirm"},
    ),
    # The longest status text, with the letters that differ between code pages.
    "czech_status": (
        ["--scenario", "decline:53"],
        ["0", "999", "AB12CD34"],
        {"outcome": "Declined", "status": "Server připojen-chybný požadavek",
         "amount_text": "9,99"},
        {"amount": "999", "reply": "confirm"},
    ),
    # A response code that is not a number, as a corrupted approval can give: never an approval.
    "unreadable_code": (
        ["--scenario", "code:0x6"],
        ["0", "12345", "AB12CD34"],
        {"outcome": "InDoubt", "exit_code": "0", "reports": "1", "response_code": "0x6",
         "status": "Nezpracováno"},
        {"code": "0x6", "reply": "confirm"},
    ),
    "silent_then_last": (
        ["--scenario", "silent"],
        ["0", "12345", "AB12CD34"],
        {"outcome": "InDoubt", "exit_code": "0", "reports": "0"},
        {"type": "00", "answer": "none"},
    ),
    "bad_parameters": (
        ["--scenario", "approve"],
        ["5", "12345", "AB12CD34"],
        {"outcome": "Refused", "exit_code": "1", "reports": "0"},
        None,
    ),
    # Thousands of activity confirmations, every one logged on standard error, far more than a
    # pipe holds: a client that read it only at the end would hang with the program.
    "flood": (
        ["--scenario", "slow", "--confirmations", "2000", "--confirm-interval", "1"],
        ["0", "12345", "AB12CD34"],
        {"outcome": "Approved", "exit_code": "0", "status": "Transakce provedena"},
        {"confirmations": "2000", "reply": "confirm"},
    ),
}
FLOOD_LINES = 4000


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def enter_network_namespace():
    """Runs this script again in a network namespace of its own with the loopback up; where none
    may be made, the case runs in this machine's."""
    if os.environ.get("VENDILOX_CLIENTS_NETNS") == "1":
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
        return
    env = dict(os.environ, VENDILOX_CLIENTS_NETNS="1")
    for unshare in (["unshare", "--net"], ["unshare", "--user", "--map-root-user", "--net"]):
        if subprocess.run(unshare + ["true"], stderr=subprocess.DEVNULL).returncode == 0:
            os.execvpe(unshare[0], unshare + [sys.executable] + sys.argv, env)
    # CMake found the same when it configured the tests, and has them run one at a time.
    print("note: no network namespace of its own; the case shares this machine's")


def parse_lines(text):
    return dict(line.split("=", 1) for line in text.splitlines() if "=" in line)


def parse_sim_line(line):
    fields = {}
    for pair in line.split(" "):
        key, _, value = pair.partition("=")
        fields[key] = value
    return fields


def compare(what, expected, got):
    wrong = ["%s: expected %r, got %r" % (k, v, got.get(k)) for k, v in expected.items()
             if got.get(k) != v]
    if wrong:
        fail("%s:\n  %s\nall: %r" % (what, "\n  ".join(wrong), got))


def start_simulator(sim, scenario, cwd):
    process = subprocess.Popen(
        [sim, "--listen", "127.0.0.1:0", "--count", "1"] + scenario, cwd=cwd,
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    first = process.stdout.readline().strip()
    if not first.startswith("listening 127.0.0.1:"):
        fail("the simulator did not start: %r %s" % (first, process.stderr.read()))
    return process, int(first.rsplit(":", 1)[1])


def settings(directory, port, path_to_txt):
    text = ("[Settings]\r\nConnectionType=TCP\r\nPort=COM1\r\nPathToTxt=%s\r\nTimeout=120\r\n"
            "CRC_check=0\r\nDebug=0\r\n[TCP]\r\nHost=127.0.0.1\r\nPort=%d\r\n" % (path_to_txt, port))
    return text.encode("cp1250")


def stop_simulator(process, expect_transaction):
    """The simulator's transaction line, once it ended after the program."""
    try:
        out, err = process.communicate(timeout=10 if expect_transaction else 0.5)
    except subprocess.TimeoutExpired:
        process.terminate()
        out, err = process.communicate()
        if expect_transaction:
            fail("the simulator did not end after the program: %s%s" % (out, err))
    lines = [line for line in out.splitlines() if line.startswith("txn=")]
    if not expect_transaction:
        if lines:
            fail("a request reached the terminal: %s" % lines)
        return None
    if len(lines) != 1:
        fail("the terminal saw other than one transaction: %r %s" % (out, err))
    return parse_sim_line(lines[0])


def run_client(command, args, cwd):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    try:
        done = subprocess.run(command + args, cwd=cwd, env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=CLIENT_BOUND)
    except subprocess.TimeoutExpired:
        fail("the client did not return within %d s: %s" % (CLIENT_BOUND, args))
    out = done.stdout.decode("utf-8", errors="replace")
    if done.returncode != 0:
        fail("the client failed (%d): %s %s" % (done.returncode, out,
                                                done.stderr.decode("utf-8", "replace")))
    return parse_lines(out)


def run_case(args):
    enter_network_namespace()
    scenario, params, expected, terminal = CASES[args.case]
    work = tempfile.mkdtemp(prefix="vendilox-client-")
    try:
        exe = os.path.join(work, "vendilox_ecr")
        shutil.copy2(args.ecr, exe)
        sim, port = start_simulator(args.sim, scenario, work)
        with open(os.path.join(work, "vendilox_ecr.ini"), "wb") as f:
            f.write(settings(work, port, work + "/"))
        started = time.monotonic()
        got = run_client(args.client, ["--unattended", exe, "pay"] + params, work)
        took = time.monotonic() - started
        seen = stop_simulator(sim, terminal is not None)
        compare("the client's answer", expected, got)
        if terminal is not None:
            compare("the terminal's view", terminal, seen)
        if args.case == "flood" and int(got["stderr_lines"]) < FLOOD_LINES:
            fail("no flood: only %s lines on standard error" % got["stderr_lines"])
        if args.case == "silent_then_last":
            # The run ends only through the client's close request, after the not-connected
            # timer (5 s) and the close timer (4 s).
            if took < 9:
                fail("the silent run ended after %.1f s, before the program allowed it" % took)
            last = run_client(args.client, ["--unattended", exe, "last"], work)
            if "Špatný počet parametrů" in last.get("message", ""):
                print("SKIP: this program has no --last; the in-doubt answer was not asked")
                sys.exit(SKIP)
            compare("--last after the silent terminal", {
                "outcome": "InDoubt", "exit_code": "2", "reports": "0",
                "classification": "in_doubt"}, last)
            if "in_doubt" not in got.get("message", ""):
                fail("the payment did not ask --last itself: %r" % got)
            with open(os.path.join(work, "vendilox.txt"), "rb") as f:
                if f.read():
                    fail("--last left a report for a run in doubt")
        print("ok: %s %s" % (" ".join(args.client), args.case))
    finally:
        shutil.rmtree(work, ignore_errors=True)


def run_wine(args):
    """The Python client against the Windows program under Wine: an approved purchase."""
    sys.path.insert(0, args.python_client)
    from vendilox_client import Outcome, VendiloxClient

    work = tempfile.mkdtemp(prefix="vendilox-client-wine-")
    prefix = os.path.join(work, "prefix")
    wine = "/usr/lib/wine/wine64"
    try:
        made = subprocess.run([args.wine_prefix, "clone", args.wine_template, prefix],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        if made.returncode != 0:
            fail("no Wine prefix: %s" % made.stdout.decode("utf-8", "replace"))
        tills = os.path.join(work, "till")
        os.mkdir(tills)
        exe = os.path.join(tills, "vendilox_ecr.exe")
        shutil.copy2(args.wine_exe, exe)
        sim, port = start_simulator(args.sim, ["--scenario", "approve"], work)
        with open(os.path.join(tills, "vendilox_ecr.ini"), "wb") as f:
            f.write(settings(tills, port, "Z:" + tills.replace("/", "\\") + "\\"))
        env = {"WINEPREFIX": prefix, "WINEDEBUG": "-all"}

        def close_request(process):
            # taskkill without /F inside the prefix: the close request of Windows.
            subprocess.run([wine, "taskkill", "/IM", "vendilox_ecr.exe"],
                           env=dict(os.environ, **env), stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=30)

        client = VendiloxClient(exe, unattended=True, env=env, launcher=[wine],
                                close_request=close_request)
        result = client.pay(0, 12345, "AB12CD34", invoice="F2026/0042", ask_last=False)
        seen = stop_simulator(sim, True)
        report = result.report
        got = {
            "outcome": result.outcome.value, "exit_code": str(result.exit_code),
            "reports": str(len(result.reports)),
            "status": report.status_text if report else "",
            "type_name": report.type_name if report else "",
            "amount_text": report.amount_text if report else "",
        }
        compare("the client's answer under Wine", {
            "outcome": "Approved", "exit_code": "0", "reports": "1",
            "status": "Transakce provedena", "type_name": "nákup na terminálu",
            "amount_text": "123,45"}, got)
        compare("the terminal's view", {"invoice": "F2026/0042", "reply": "confirm"}, seen)
        print("ok: python client, Windows program under Wine")
    finally:
        subprocess.run([args.wine_prefix, "stop", prefix], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        shutil.rmtree(work, ignore_errors=True)


def report_signal(number, _frame):
    # A driver ended from outside would otherwise leave no trace but ctest's "terminated".
    print("FAIL: the test driver got signal %d from outside" % number, flush=True)
    os._exit(1)


def main():
    for number in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, report_signal)
    parser = argparse.ArgumentParser()
    parser.add_argument("--ecr")
    parser.add_argument("--sim", required=True)
    parser.add_argument("--case", choices=sorted(CASES))
    parser.add_argument("--wine-exe")
    parser.add_argument("--wine-prefix")
    parser.add_argument("--wine-template")
    parser.add_argument("--python-client")
    parser.add_argument("client", nargs="*")
    args = parser.parse_args()
    if args.wine_exe:
        run_wine(args)
    else:
        run_case(args)


if __name__ == "__main__":
    main()
