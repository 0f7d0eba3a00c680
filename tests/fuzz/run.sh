#!/usr/bin/env bash
# Builds the fuzzers in <build>/fuzz and runs each one for a short while
# (TEVO_FUZZ_SECONDS, 20 by default) from its seed corpus.
#   tests/fuzz/run.sh [build dir]
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(realpath -m "${1:-$here/../../build}")/fuzz
seconds=${TEVO_FUZZ_SECONDS:-20}

generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

cmake -S "$here/project" -B "$build" "${generator[@]}" "${launcher[@]}" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "$(nproc)"

status=0
for fuzzer in "$build"/fuzz_*; do
  [[ -x $fuzzer && -f $fuzzer ]] || continue
  name=${fuzzer##*/fuzz_}
  corpus=$build/corpus/$name
  mkdir -p "$corpus" "$build/crashes/$name"
  if [[ -d $here/corpus/$name ]]; then
    cp -n "$here/corpus/$name"/* "$corpus"/ 2>/dev/null || true
  fi
  echo "== fuzz_$name (${seconds}s)"
  if ! "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
      -print_final_stats=1 -artifact_prefix="$build/crashes/$name/" "$corpus" 2>"$build/$name.log"; then
    tail -n 60 "$build/$name.log"
    echo "fuzz_$name found a failure; the input is in $build/crashes/$name/"
    status=1
  else
    grep -E "^(stat::number_of_executed_units|Done)" "$build/$name.log" || true
  fi
done
exit $status
