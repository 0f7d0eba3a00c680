#!/usr/bin/env bash
# scripts/setup, scripts/run and scripts/test find the same build folder
# whether TEVO_BUILD_DIR is unset, relative to the clone or absolute.
#   tests/scripts/build_dir_test.sh <source dir>
set -euo pipefail
source_dir=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A clone holding only the scripts, and stand-ins on PATH that log what they
# were asked to do.
clone=$work/clone
mkdir -p "$clone/scripts/lib" "$clone/tests/service/node_modules" "$work/bin"
cp "$source_dir"/scripts/run "$source_dir"/scripts/setup "$source_dir"/scripts/test "$source_dir"/scripts/package "$clone/scripts/"
cp "$source_dir"/scripts/lib/*.sh "$clone/scripts/lib/"
touch "$clone/tests/service/package-lock.json"
touch -d '+1 minute' "$clone/tests/service/node_modules/.package-lock.json"
log=$work/log
for tool in cmake ctest; do
  printf '#!/bin/sh\necho "%s $*" >> "%s"\n' "$tool" "$log" > "$work/bin/$tool"
done
printf '#!/bin/sh\nprintf "install ok installed"\n' > "$work/bin/dpkg-query"
# Packs where it is run, as the real one does.
printf '#!/bin/sh\necho "cpack $* in $PWD" >> "%s"\n: > tevo_0.1.0_amd64.deb\n' "$log" > "$work/bin/cpack"
# The linter's run logs what it checks and finds something when asked to.
printf '#!/bin/sh\necho "run-clang-tidy-14 $*" >> "%s"\n[ -z "$TIDY_FINDS" ]\n' "$log" > "$work/bin/run-clang-tidy-14"
# scripts/format has a test of its own.
printf '#!/bin/sh\necho "format $*" >> "%s"\n' "$log" > "$clone/scripts/format"
chmod +x "$clone/scripts/format"
for tool in node clang++ sudo apt-get npm clang-tidy-14; do
  printf '#!/bin/sh\nexit 0\n' > "$work/bin/$tool"
done
chmod +x "$work"/bin/*
export PATH=$work/bin:$PATH
# A service is given, so that no demo service is started.
export TEVO_API_URL=http://127.0.0.1:9/ DISPLAY=:99

failures=0
check() { # <case> <what> <expected> <actual>
  if [ "$3" != "$4" ]; then
    echo "FAIL [$1] $2: expected '$3', got '$4'"
    failures=$((failures + 1))
  fi
}

absolute=$work/elsewhere/tevo-build
#       name                 TEVO_BUILD_DIR       expected folder
cases=("unset|-|$clone/build"
       "empty||$clone/build"
       "relative|out/b|$clone/out/b"
       "relative, trailing slash|out/b/|$clone/out/b"
       "absolute|$absolute|$absolute"
       "absolute, trailing slash|$absolute/|$absolute")
for entry in "${cases[@]}"; do
  IFS='|' read -r name value expected <<< "$entry"
  if [ "$value" = - ]; then unset TEVO_BUILD_DIR; else export TEVO_BUILD_DIR=$value; fi

  check "$name" resolver "$expected" "$(. "$clone/scripts/lib/build_dir.sh"; tevo_build_dir "$clone")"
  check "$name" "sanitizer folder" "$expected-sanitize" \
    "$(. "$clone/scripts/lib/build_dir.sh"; tevo_build_dir "$clone" sanitize)"

  check "$name" "program's folder" "$expected-app" \
    "$(. "$clone/scripts/lib/build_dir.sh"; tevo_build_dir "$clone" app)"

  # scripts/run: setup configures and builds in a folder of its own, an
  # optimised build without tests or debug information, then the program
  # found there runs.
  mkdir -p "$expected-app/bin"
  printf '#!/bin/sh\necho "tevo $0"\n' > "$expected-app/bin/tevo"
  chmod +x "$expected-app/bin/tevo"
  : > "$log"
  ran=$(cd / && "$clone/scripts/run" 2>&1) || ran="exit $?: $ran"
  check "$name" "scripts/run program" "tevo $expected-app/bin/tevo" "$ran"
  check "$name" "scripts/setup configure" "cmake -S . -B $expected-app -G Ninja -DCMAKE_BUILD_TYPE=Release -DTEVO_WERROR=OFF -DTEVO_BUILD_TESTS=OFF -DTEVO_BUILD_BENCH=ON" \
    "$(grep -- '-S \.' "$log" || true)"
  # Only the program and its library: the tests are scripts/test's.
  check "$name" "scripts/setup build" "cmake --build $expected-app -j $(nproc) --target tevo App" "$(grep -- '--build' "$log" || true)"
  rm -rf "$expected-app"

  # scripts/package: an optimised build for /usr in a folder of its own,
  # packed there; the package's path is what it prints.
  mkdir -p "$expected-package"
  : > "$log"
  packed=$(cd / && "$clone/scripts/package" 2>&1) || packed="exit $?: $packed"
  check "$name" "scripts/package package" "$expected-package/tevo_0.1.0_amd64.deb" "$packed"
  check "$name" "scripts/package configure" \
    "cmake -S . -B $expected-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DTEVO_WERROR=OFF -DTEVO_BUILD_TESTS=OFF -DTEVO_BUILD_BENCH=OFF -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR=lib/tevo" \
    "$(grep -- '-S \.' "$log" || true)"
  check "$name" "scripts/package cpack" "cpack -G DEB -C Release in $expected-package" "$(grep '^cpack' "$log" || true)"
  rm -rf "$expected-package"

  # scripts/test, the usual build and the sanitizer's.
  : > "$log"
  (cd / && "$clone/scripts/test" -R nothing) > /dev/null 2>&1 || echo "FAIL [$name] scripts/test ended with $?"
  check "$name" "scripts/test build" "cmake --build $expected -j $(nproc) --target all" "$(grep -- '--build' "$log" || true)"
  check "$name" "scripts/test" "ctest --test-dir $expected -j $((2 * $(nproc))) --output-on-failure --timeout 600 -R nothing" \
    "$(grep '^ctest' "$log" || true)"
  : > "$log"
  (cd / && "$clone/scripts/test" --sanitize) > /dev/null 2>&1 || echo "FAIL [$name] scripts/test --sanitize ended with $?"
  check "$name" "scripts/test --sanitize configure" \
    "cmake -S . -B $expected-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTEVO_WERROR=OFF -DTEVO_SANITIZE=ON" \
    "$(grep -- '-S \.' "$log" || true)"
  check "$name" "scripts/test --sanitize" "ctest --test-dir $expected-sanitize -j $(nproc) --output-on-failure --timeout 600 -LE fuzz" \
    "$(grep '^ctest' "$log" || true)"

  # scripts/test --lint: a folder without unity build or precompiled header,
  # only its generated sources made, then the layout check and the linter
  # over the sources; no test runs.
  : > "$log"
  (cd / && "$clone/scripts/test" --lint) > /dev/null 2>&1 || echo "FAIL [$name] scripts/test --lint ended with $?"
  check "$name" "scripts/test --lint configure" \
    "cmake -S . -B $expected-tidy -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTEVO_WERROR=OFF -DTEVO_UNITY=OFF -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON -DTEVO_BUILD_BENCH=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON" \
    "$(grep -- '-S \.' "$log" || true)"
  check "$name" "scripts/test --lint build" "cmake --build $expected-tidy -j $(nproc) --target tevo_core_autogen App_autogen" \
    "$(grep -- '--build' "$log" || true)"
  check "$name" "scripts/test --lint layout" "format --check" "$(grep '^format' "$log" || true)"
  check "$name" "scripts/test --lint linter" \
    "run-clang-tidy-14 -clang-tidy-binary $work/bin/clang-tidy-14 -p $expected-tidy -quiet -j $(nproc) ^$clone/src/.*" \
    "$(grep '^run-clang-tidy' "$log" || true)"
  check "$name" "scripts/test --lint tests" "" "$(grep '^ctest' "$log" || true)"
  : > "$log"
  (cd / && "$clone/scripts/test" --lint core/money/ ui/) > /dev/null 2>&1 || true
  check "$name" "scripts/test --lint narrowed" \
    "run-clang-tidy-14 -clang-tidy-binary $work/bin/clang-tidy-14 -p $expected-tidy -quiet -j $(nproc) ^$clone/src/.*core/money/ ^$clone/src/.*ui/" \
    "$(grep '^run-clang-tidy' "$log" || true)"
  status=0
  (cd / && TIDY_FINDS=1 "$clone/scripts/test" --lint) > /dev/null 2>&1 || status=$?
  check "$name" "scripts/test --lint with a finding" 1 "$status"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all build folder checks passed"
