#!/usr/bin/python3
"""Reads the JUnit report of a ctest run and sorts its failed tests: those whose output holds the
assertion Wine's own loader now and then fails while a program exits (after the test has passed),
and those that failed for a reason of their own.

  wine_exit_faults.py <junit.xml>
Prints a ctest regular expression naming the first kind and exits 0 when every failure is of that
kind; names the others on standard error and exits 1 otherwise.
"""
import re
import sys
import xml.etree.ElementTree as ElementTree

WINE_EXIT_FAULT = re.compile(r"dl-fini\.c.*_dl_fini: Assertion")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    retry, own = [], []
    for case in ElementTree.parse(sys.argv[1]).getroot().iter("testcase"):
        if case.get("status") != "fail" and case.find("failure") is None:
            continue
        output = "".join(case.find("system-out").itertext()) if case.find("system-out") is not None else ""
        (retry if WINE_EXIT_FAULT.search(output) else own).append(case.get("name"))
    for name in own:
        print(f"failed for a reason of its own: {name}", file=sys.stderr)
    if own:
        sys.exit(1)
    print("^(" + "|".join(re.escape(name) for name in retry) + ")$")


if __name__ == "__main__":
    main()
