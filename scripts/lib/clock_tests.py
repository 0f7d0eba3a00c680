"""Which tests the runs at a set instant repeat: those that read the
application clock while the main run ran them, as the test programs noted.

  clock_tests.py RECORDS DATED... < ctest --show-only=json-v1 > SELECTION

RECORDS is the folder the test programs wrote into (TEVO_TEST_CLOCK_READERS):
one file per process, one line per test it ran, "<readings> <test>". DATED
are the programs (ctest labels) whose tests all ran at both instants before
the programs noted anything: a test of theirs with no line (an older build,
a crash before its end) still runs. The test list is ctest's for the same
filters as the runs it chooses for, so its positions are those `ctest -I
SELECTION` counts in. Writes "0,0,0,<position>,..." to stdout, or nothing
when no test is chosen, and one line of counts to stderr.
"""
import json
import os
import sys


def read_records(folder):
    """{(program, test): readings} from every file of `folder`; a test run
    twice keeps the larger count."""
    readings = {}
    if not os.path.isdir(folder):
        return readings
    for entry in sorted(os.listdir(folder)):
        program = entry.rsplit("-", 1)[0]
        with open(os.path.join(folder, entry), encoding="utf-8", errors="replace") as lines:
            for line in lines:
                count, _, test = line.rstrip("\n").partition(" ")
                if not test or not count.isdigit():
                    continue  # a line cut by a crash
                key = (program, test)
                readings[key] = max(readings.get(key, 0), int(count))
    return readings


def gtest_of(test):
    """(program, GoogleTest name) of a ctest entry, or None for a test that
    is no single GoogleTest (a script)."""
    command = test.get("command") or []
    if not command:
        return None
    for arg in command[1:]:
        if arg.startswith("--gtest_filter="):
            return os.path.basename(command[0]), arg[len("--gtest_filter="):]
    return None


def labels_of(test):
    for prop in test.get("properties", []):
        if prop.get("name") == "LABELS":
            return set(prop.get("value") or [])
    return set()


def choose(tests, readings, dated):
    """Positions (1-based) of the tests to repeat, and how many of them had
    no record."""
    chosen = []
    unrecorded = 0
    for position, test in enumerate(tests, start=1):
        key = gtest_of(test)
        if key is not None and key in readings:
            if readings[key] > 0:
                chosen.append(position)
        elif labels_of(test) & dated:
            chosen.append(position)
            unrecorded += 1
    return chosen, unrecorded


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    readings = read_records(argv[1])
    tests = json.load(sys.stdin).get("tests", [])
    chosen, unrecorded = choose(tests, readings, set(argv[2:]))
    if chosen:
        print("0,0,0," + ",".join(str(p) for p in chosen))
    sys.stderr.write(f"{len(chosen)} of {len(tests)} tests read the clock"
                     f" ({unrecorded} of them without a record: their whole program)\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
