#!/usr/bin/env bash
# scripts/bench-store-table's table: the benchmarks it runs exist in bench/,
# its filters select exactly their runs, and each figure is judged against
# the yardstick of the same run.
#   tests/scripts/store_table_test.sh <source dir>
set -euo pipefail
source_dir=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
table_py="$source_dir/scripts/lib/store_table.py"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Every benchmark a filter names is registered by its program's source.
while read -r program filter; do
  source="$source_dir/bench/${program#bench_}_bench.cpp"
  [ -f "$source" ] || { fail "$program has no source $source"; continue; }
  for name in $(sed -e 's/^\^(//' -e 's/)(\/|\$)$//' <<< "$filter" | tr '|' '\n' | sed 's,/.*,,' | sort -u); do
    grep -q -E "\"$name\"|BENCHMARK\($name\)" "$source" || fail "$program registers no $name"
  done
done < <(python3 "$table_py" --filters)

# The filters select the runs as the programs name them, and no other.
filter_of() { # <program>
  python3 "$table_py" --filters | awk -v p="$1" '$1 == p { print $2 }'
}
selects() { # <program> <run name> <yes|no>
  local got=no
  grep -q -E -- "$(filter_of "$1")" <<< "$2" && got=yes
  [ "$got" = "$3" ] || fail "$1's filter selects '$2': $got, not $3"
}
selects bench_pull "BM_PullStall/10000/iterations:1" yes
selects bench_pull "BM_PullStallAlone/100000/iterations:1" yes
selects bench_pull "BM_Pull/10000/iterations:2" no
selects bench_sale "BM_SaleStoreAndSqliteInterleaved/1000000/iterations:1/manual_time" yes
selects bench_sale "BM_SaleStoreAndSqliteInterleaved/10000/iterations:1/manual_time" yes
selects bench_sale "BM_StartAfterPowerCut/100000/iterations:1/manual_time" yes
selects bench_sale "BM_StartAfterPowerCut/10000/iterations:1/manual_time" no
selects bench_sale "BM_RecordSale20LinesWithJournal/100000/iterations:50" no
selects bench_sale "BM_RecordSale20Lines/100000/iterations:50" no
selects bench_startup "BM_ProgramStartOnEmptyShop/0/iterations:4/manual_time" yes
selects bench_startup "BM_StartupToHomeShell/100000/iterations:3" no
selects bench_startup "BM_ShopOnDisk/1000000/iterations:1" yes
selects bench_startup "BM_ProgramFirstStartToHomeFigures/1000000/iterations:1/manual_time" yes
selects bench_store "BM_ReadFileAndCrcSalesSettledHeap/1000000/min_time:2.000" no
selects bench_counter "BM_CounterKeystrokeLongestStall/5000/iterations:10/manual_time" no
selects bench_first_sale "BM_FirstSaleAfterLaterStart/1000000/iterations:3/manual_time" yes
selects bench_first_sale "BM_SqliteFirstSale/10000/iterations:3/manual_time" yes

# The table, from runs of a few programs: a ratio aim met and missed, a
# counter against the yardstick's counter, a plain-number aim, sizes in MB
# against each other, a yardstick's counter shown beside, and the figures
# and yardsticks that did not run.
cat > "$work/bench_sale.json" <<'JSON'
{"benchmarks": [
  {"name": "BM_SaleStoreAndSqliteInterleaved/10000/iterations:1/manual_time", "run_type": "iteration", "real_time": 2000, "time_unit": "us", "store_ms": 5.0, "sqlite_ms": 2.0, "flushes_per_sale": 1},
  {"name": "BM_SaleStoreAndSqliteInterleaved/100000/iterations:1/manual_time", "run_type": "iteration", "real_time": 2.5, "time_unit": "ms", "store_ms": 4.0, "sqlite_ms": 2.5},
  {"name": "BM_SaleStoreAndSqliteInterleaved/1000000/iterations:1/manual_time", "run_type": "iteration", "real_time": 4.0, "time_unit": "ms", "error_occurred": true},
  {"name": "BM_StartAfterPowerCut/100000/iterations:1/manual_time", "run_type": "iteration", "real_time": 200, "time_unit": "ms", "powercut_ms": 230, "clean_ms": 200, "recover_ms": 15}
]}
JSON
cat > "$work/bench_pull.json" <<'JSON'
{"benchmarks": [
  {"name": "BM_PullStallAlone/10000/iterations:1", "run_type": "iteration", "real_time": 900, "time_unit": "ms", "longest_stall_ms": 20},
  {"name": "BM_PullStall/10000/iterations:1", "run_type": "iteration", "real_time": 950, "time_unit": "ms", "longest_stall_ms": 60},
  {"name": "BM_PullStall/100000/iterations:1", "run_type": "iteration", "real_time": 9000, "time_unit": "ms", "longest_stall_ms": 40}
]}
JSON
cat > "$work/bench_store.json" <<'JSON'
{"benchmarks": [
  {"name": "BM_HeapAfterOpenShop/10000/iterations:1", "run_type": "iteration", "real_time": 30, "time_unit": "ms", "heap_per_file_byte": 1.2, "resident_per_file_byte": 0.8, "files_MB": 20.4},
  {"name": "BM_StoreOpenSales/100000/min_time:2.000", "run_type": "iteration", "real_time": 30, "time_unit": "ms", "cpu_ms": 90, "threads": 4},
  {"name": "BM_MapAndCrcSalesSameThreads/100000/min_time:2.000", "run_type": "iteration", "real_time": 10, "time_unit": "ms", "cpu_ms": 35}
]}
JSON
cat > "$work/bench_startup.json" <<'JSON'
{"benchmarks": [
  {"name": "BM_ShopOnDisk/1000000/iterations:1", "run_type": "iteration", "real_time": 1, "time_unit": "ms", "store_MB": 1257, "sqlite_MB": 795, "boxes_MB": 1083, "sidecars_MB": 103, "kept_facts_MB": 71}
]}
JSON
status=0
output=$(python3 "$table_py" "$work" --load-start "3.1 2.0 1.5" --load-end "4.2 3.0 2.0" --took "1 min 2 s") || status=$?
expect() { # <row words> <size> <pattern>
  grep -F -- "$1" <<< "$output" | grep -F -- "| $2 " | grep -q -E -- "$3" || fail "no row '$1' at $2 matching '$3'"
}
expect "one sale of 20 lines" 10k "5.0 ms.*2.0 ms.*2.50×.*≤ 2×.*MISSED.*flushes_per_sale=1.00"
expect "one sale of 20 lines" 100k "4.0 ms.*2.5 ms.*1.60×.*≤ 2×.*met"
expect "one sale of 20 lines" 1M "no figure"
expect "start after a power cut" 100k "230 ms.*200 ms \(BM_StartAfterPowerCut/100000 clean_ms\).*1.15×.*≤ 1.2×.*met.*recover_ms=15.00"
expect "start after a power cut" 1M "no figure"
expect "longest stall of the shown counter" 10k "60.0 ms.*20.0 ms.*BM_PullStallAlone/10000 longest_stall_ms.*< 50.0 ms.*MISSED.*time=950"
expect "longest stall of the shown counter" 100k "no yardstick"
expect "resident memory (anonymous + mapped)" 10k "0.80 .*20 MB.*< 1.00.*met.*heap_per_file_byte=1.20"
expect "store open of the sales box vs the floor" 100k "30.0 ms.*10.0 ms.*3.00×.*MISSED.*cpu_ms=90.00.*yardstick_cpu_ms=35.00"
expect "disk: boxes + sidecars + kept facts" 1M "1,257 MB.*795 MB \(BM_ShopOnDisk/1000000 sqlite_MB\).*1.58×.*≤ 1.25×.*MISSED.*sidecars_MB=103.00"
expect "disk: boxes + sidecars + kept facts" 100k "no figure"
expect "first sync right after a start" 10k "no figure"
grep -q "at the start: 3.1 2.0 1.5" <<< "$output" || fail "no load at the start"
grep -q "at the end: 4.2 3.0 2.0" <<< "$output" || fail "no load at the end"
grep -q -E "[0-9]+ figures, 4 aims missed, [0-9]+ figures or yardsticks missing; the run took 1 min 2 s" <<< "$output" \
  || fail "no summary line"
[ "$status" -eq 1 ] || fail "a table with figures missing ends with $status, not 1"

# The script itself, against stand-ins for the setup, cmake and the
# programs: it leaves none of its results behind in the temporary folder.
clone=$work/clone
mkdir -p "$clone/scripts/lib" "$work/tmp" "$work/path" "$work/build-app/bin"
cp "$source_dir/scripts/bench-store-table" "$clone/scripts/"
cp "$source_dir/scripts/lib/build_dir.sh" "$table_py" "$clone/scripts/lib/"
printf '#!/bin/sh\nexit 0\n' > "$clone/scripts/setup"
printf '#!/bin/sh\nexit 0\n' > "$work/path/cmake"
echo 'TEVO_BUILD_BENCH:BOOL=ON' > "$work/build-app/CMakeCache.txt"
while read -r program _; do
  cat > "$work/build-app/bin/$program" <<'SH'
#!/bin/sh
for arg; do
  case $arg in --benchmark_out=*) echo '{"benchmarks": []}' > "${arg#--benchmark_out=}" ;; esac
done
SH
done < <(python3 "$table_py" --filters)
chmod +x "$clone/scripts/"* "$work/path/cmake" "$work/build-app/bin/"*
run_output=$(TMPDIR="$work/tmp" TEVO_BUILD_DIR="$work/build" PATH="$work/path:$PATH" \
  bash "$clone/scripts/bench-store-table" 2>&1) || true
grep -q "figures or yardsticks missing" <<< "$run_output" || fail "the script printed no table: $run_output"
[ -z "$(ls -A "$work/tmp")" ] || fail "the script left its results behind: $(ls "$work/tmp")"

if [ "$failures" -ne 0 ]; then
  echo "$output"
  exit 1
fi
echo "store table checks passed"
