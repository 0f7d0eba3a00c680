#!/usr/bin/env bash
# The runs at a set instant repeat every test that read the application
# clock in the main run, and only those: first from made-up notes against a
# made-up test list, then from the notes a real test program writes, against
# ctest's own list of its tests.
#   tests/scripts/clock_tests_test.sh <source dir> [<build dir>]
set -euo pipefail
source_dir=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
build_dir=${2:-}
choose=$source_dir/scripts/lib/clock_tests.py
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() { # <case> <expected> <actual>
  if [ "$2" != "$3" ]; then
    echo "FAIL [$1]: expected '$2', got '$3'"
    failures=$((failures + 1))
  fi
}
# The names of the chosen tests, in the list's order, one line.
chosen_names() { # <json> <selection>
  python3 - "$1" "$2" <<'PY'
import json, sys
tests = json.load(open(sys.argv[1]))["tests"]
text = open(sys.argv[2]).read().strip()
positions = [int(p) for p in text.split(",")[3:]] if text else []
print(" ".join(tests[p - 1]["name"] for p in positions))
PY
}

# A list as ctest gives it: two programs of GoogleTests (one whose sources
# mention the clock, one whose do not), a parameterized test whose ctest
# name is not its GoogleTest name, a name both programs use, and a script.
cat > "$work/list.json" <<'JSON'
{"kind": "ctestInfo", "tests": [
  {"name": "Day.readsToday", "command": ["/b/bin/test_dated", "--gtest_filter=Day.readsToday", "--gtest_also_run_disabled_tests"],
   "properties": [{"name": "LABELS", "value": ["test_dated"]}]},
  {"name": "Day.addsMoney", "command": ["/b/bin/test_dated", "--gtest_filter=Day.addsMoney", "--gtest_also_run_disabled_tests"],
   "properties": [{"name": "LABELS", "value": ["test_dated"]}]},
  {"name": "Disks/Flood.holds/slowDisk", "command": ["/b/bin/test_dated", "--gtest_filter=Disks/Flood.holds/1", "--gtest_also_run_disabled_tests"],
   "properties": [{"name": "LABELS", "value": ["test_dated"]}]},
  {"name": "Day.crashed", "command": ["/b/bin/test_dated", "--gtest_filter=Day.crashed", "--gtest_also_run_disabled_tests"],
   "properties": [{"name": "LABELS", "value": ["test_dated"]}]},
  {"name": "Plain.shared", "command": ["/b/bin/test_plain", "--gtest_filter=Plain.shared", "--gtest_also_run_disabled_tests"],
   "properties": [{"name": "LABELS", "value": ["test_plain"]}]},
  {"name": "Plain.unnoted", "command": ["/b/bin/test_plain", "--gtest_filter=Plain.unnoted", "--gtest_also_run_disabled_tests"],
   "properties": [{"name": "LABELS", "value": ["test_plain"]}]},
  {"name": "scripts_x", "command": ["bash", "/s/x_test.sh"], "properties": [{"name": "LABELS", "value": ["scripts"]}]}
]}
JSON
notes() { # <folder> <file> <lines...>
  mkdir -p "$1"
  local file=$1/$2
  shift 2
  printf '%s\n' "$@" >> "$file"
}
fresh() { rm -rf "$work/notes"; mkdir -p "$work/notes"; }

#     case | notes (file:line;...) | dated programs | chosen
cases=(
  "no notes at all: the whole of the dated programs||test_dated|Day.readsToday Day.addsMoney Disks/Flood.holds/slowDisk Day.crashed"
  "no notes and nothing dated: none|||"
  "a reader, a test that read nothing, a parameterized reader; the crashed test had no note|test_dated-11:3 Day.readsToday;test_dated-12:0 Day.addsMoney;test_dated-13:1 Disks/Flood.holds/1|test_dated|Day.readsToday Disks/Flood.holds/slowDisk Day.crashed"
  "the same name in another program is another test|test_dated-11:0 Day.readsToday;test_plain-14:2 Day.readsToday;test_plain-15:1 Plain.shared|test_dated|Day.addsMoney Disks/Flood.holds/slowDisk Day.crashed Plain.shared"
  "a program outside the dated ones, read by one test|test_plain-14:4 Plain.shared;test_plain-14:0 Plain.unnoted|test_dated|Day.readsToday Day.addsMoney Disks/Flood.holds/slowDisk Day.crashed Plain.shared"
  "a test run twice is a reader if either run read|test_dated-11:0 Day.addsMoney;test_dated-12:1 Day.addsMoney|test_dated|Day.readsToday Day.addsMoney Disks/Flood.holds/slowDisk Day.crashed"
  "a line cut short by a crash is no note|test_dated-11:0 Day.readsToday;test_dated-11:1|test_dated|Day.addsMoney Disks/Flood.holds/slowDisk Day.crashed"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name lines dated expected <<< "$entry"
  fresh
  if [ -n "$lines" ]; then
    IFS=';' read -r -a parts <<< "$lines"
    for part in "${parts[@]}"; do
      notes "$work/notes" "${part%%:*}" "${part#*:}"
    done
  fi
  # shellcheck disable=SC2086
  python3 "$choose" "$work/notes" $dated < "$work/list.json" > "$work/selection" 2> "$work/counts"
  check "$name" "$expected" "$(chosen_names "$work/list.json" "$work/selection")"
done
fresh
python3 "$choose" "$work/notes" < "$work/list.json" > "$work/selection" 2> "$work/counts"
check "nothing chosen writes no selection (ctest -I would take an empty list for every test)" 0 "$(wc -c < "$work/selection")"

# A real program notes its tests that read the clock as readers and those
# that compute alone as not, and ctest's list of that program, under the
# main run's filter, then gives exactly the readers.
if [ -n "$build_dir" ] && [ -x "$build_dir/bin/test_core" ]; then
  fresh
  export QT_QPA_PLATFORM=offscreen
  TEVO_TEST_CLOCK_READERS=$work/notes "$build_dir/bin/test_core" \
    --gtest_filter='ClockTest.*:PaymentModes.*:LenientAmount.*' > "$work/run" 2>&1 || cat "$work/run"
  read_clock() { awk -v test="$1" '$2 == test { print ($1 > 0) }' "$work"/notes/*; }
  for test in ClockTest.everyReadingGivesTheMomentTheClockStandsAt ClockTest.aRunStartedBeforeMidnightReachesTheNextDay; do
    check "$test reads the clock" 1 "$(read_clock "$test")"
  done
  for test in PaymentModes.readsEveryWayAModeIsWritten LenientAmount.UnreadableCountsZeroWithALogLine; do
    check "$test reads no clock" 0 "$(read_clock "$test")"
  done
  filter='^(ClockTest|PaymentModes)\.'
  ctest --test-dir "$build_dir" --show-only=json-v1 -L '^test_core$' -R "$filter" > "$work/core.json"
  python3 "$choose" "$work/notes" test_core < "$work/core.json" > "$work/selection" 2> "$work/counts"
  listed=$(ctest --test-dir "$build_dir" -N -L '^test_core$' -R "$filter" -I "$work/selection" |
    sed -n 's/^ *Test *#[0-9]*: //p' | sort | tr '\n' ' ')
  readers=$(awk '$1 > 0 && $2 ~ /^(ClockTest|PaymentModes)[.]/ { print $2 }' "$work"/notes/* | sort | tr '\n' ' ')
  check "ctest -I runs the readers within the filter" "$readers" "$listed"
  case "$listed" in
    *ClockTest.everyReadingGivesTheMomentTheClockStandsAt*) ;;
    *) check "a reader is run again" "ClockTest.everyReadingGivesTheMomentTheClockStandsAt" "$listed" ;;
  esac
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all clock selection checks passed"
