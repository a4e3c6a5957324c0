"""A small command line around vendilox_client.py, the copy-and-use example as a program:

    python3 vendilox_demo.py [--unattended] EXE pay TYPE AMOUNT AUTHCODE [INVOICE]
    python3 vendilox_demo.py [--unattended] EXE last

prints the outcome and the fields of the last report as key=value lines in UTF-8.
"""

import sys

from vendilox_client import VendiloxClient


def main(argv):
    unattended = "--unattended" in argv
    args = [a for a in argv if a != "--unattended"]
    if len(args) < 2 or args[1] not in ("pay", "last"):
        print(__doc__, file=sys.stderr)
        return 2
    client = VendiloxClient(args[0], unattended=unattended)
    if args[1] == "pay":
        if len(args) not in (5, 6):
            print(__doc__, file=sys.stderr)
            return 2
        result = client.pay(int(args[2]), int(args[3]), args[4], args[5] if len(args) == 6 else None)
    else:
        result = client.last()
    report = result.report
    lines = {
        "outcome": result.outcome.value,
        "exit_code": result.exit_code,
        "reports": len(result.reports),
        "response_code": report.response_code if report else "",
        "status": report.status_text if report else "",
        "type_name": report.type_name if report else "",
        "auth_code": report.authorization_code if report else "",
        "amount_text": report.amount_text if report else "",
        "classification": (result.last or {}).get("classification", ""),
        "stderr_lines": len(result.stderr),
        "message": result.message,
    }
    out = "".join("%s=%s\n" % (k, "" if v is None else v) for k, v in lines.items())
    sys.stdout.buffer.write(out.encode("utf-8"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
