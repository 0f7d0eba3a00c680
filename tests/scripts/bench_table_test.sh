#!/usr/bin/env bash
# scripts/bench's table reads each figure's aims from its label and says
# whether they are met, against the yardstick of the same program.
#   tests/scripts/bench_table_test.sh <source dir>
set -euo pipefail
source_dir=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/bench_demo.json" <<'JSON'
{"benchmarks": [
  {"name": "BM_PlainPass", "run_type": "iteration", "real_time": 20.0, "time_unit": "ms", "label": "yardstick"},
  {"name": "BM_Open/200", "run_type": "iteration", "real_time": 30000, "time_unit": "us", "label": "aim=3x:BM_PlainPass aim=300ms"},
  {"name": "BM_Open/2000", "run_type": "iteration", "real_time": 90.0, "time_unit": "ms", "label": "aim=3x:BM_PlainPass aim=1.5x:BM_Open/200"},
  {"name": "BM_Tap", "run_type": "iteration", "real_time": 49000000, "time_unit": "ns", "label": "aim=50ms"},
  {"name": "BM_Paint", "run_type": "iteration", "real_time": 1.0, "time_unit": "ms", "label": "aim=300ms@first_paint_ms aim=2x:BM_Missing aim=1ms@lines_ms", "first_paint_ms": 320},
  {"name": "BM_Old", "run_type": "iteration", "real_time": 5.0, "time_unit": "ms", "label": ""},
  {"name": "BM_PassOverItems", "run_type": "iteration", "real_time": 10.0, "time_unit": "ms", "label": "yardstick"},
  {"name": "BM_Build", "run_type": "iteration", "real_time": 25.0, "time_unit": "ms", "label": "aim=3x:BM_PassOverItems"},
  {"name": "BM_Tap/200/iterations:5/manual_time", "run_type": "iteration", "real_time": 10.0, "time_unit": "ms", "label": "aim=50ms"},
  {"name": "BM_Tap/2000/iterations:5/manual_time", "run_type": "iteration", "real_time": 20.0, "time_unit": "ms", "label": "aim=50ms aim=1.5x:BM_Tap/200"},
  {"name": "BM_Keystroke", "run_type": "iteration", "real_time": 8.0, "time_unit": "ms", "label": "aim=10ms | the data side only: no widget"}
]}
JSON
table=$(python3 "$source_dir/scripts/lib/bench_table.py" "$work")
failures=0
expect() { # <figure> <pattern>
  if ! grep -F -- "$1" <<< "$table" | grep -q -E -- "$2"; then
    echo "FAIL: no row for '$1' matching '$2'"
    failures=$((failures + 1))
  fi
}
expect "| BM_Open/200 " "30.0 ms.*1.50×.*≤ 3×.*met"
expect "| BM_Open/200 " "< 300 ms.*met"
expect "| BM_Open/2000 " "4.50×.*≤ 3×.*MISSED"
expect "| BM_Open/2000 " "BM_Open/200 \(30.0 ms\).*3.00×.*≤ 1.5×.*MISSED"
expect "| BM_Tap " "49.0 ms.*< 50.0 ms.*met"
expect "| BM_Paint (first_paint_ms)" "320 ms.*< 300 ms.*MISSED"
expect "| BM_Paint " "no yardstick"
expect "| BM_Paint (lines_ms)" "no counter"
expect "| BM_PlainPass " "yardstick"
expect "| BM_Old " "—"
# A yardstick whose name ends in "ms" is still a ratio.
expect "| BM_Build " "BM_PassOverItems \(10.0 ms\).*2.50×.*≤ 3×.*met"
# A growth aim names the smaller figure without what its run's name adds.
expect "| BM_Tap/2000/iterations:5/manual_time " "BM_Tap/200 \(10.0 ms\).*2.00×.*≤ 1.5×.*MISSED"
# What follows " | " says what the figure covers, and is no aim.
expect "| BM_Keystroke " "8.0 ms.*< 10.0 ms.*met.*the data side only: no widget"
expect "aims missed" "^[0-9]+ figures, 4 aims missed"
if [ "$failures" -ne 0 ]; then
  echo "$table"
  exit 1
fi
echo "bench table checks passed"
