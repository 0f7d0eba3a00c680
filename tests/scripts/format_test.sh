#!/usr/bin/env bash
# scripts/format --check flags a badly laid out line a change adds and passes
# a well laid out one; lines the change does not touch are never its
# business, and scripts/format writes only the touched lines.
#   tests/scripts/format_test.sh <source dir>
set -euo pipefail
source_dir=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
if ! command -v git-clang-format-14 >/dev/null 2>&1 && ! command -v git-clang-format >/dev/null 2>&1; then
  echo "clang-format is not installed (scripts/setup --lint)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@localhost GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@localhost

failures=0
fail() {
  echo "FAIL [$1] $2"
  failures=$((failures + 1))
}

# A file whose old lines are laid out against the style (too long, braces
# and spaces of another style): no change may reformat them.
old_code='#include "money.h"

int oldSum(int a,int b){ return a+b; }
int oldCall() { return oldSum(111111111, 222222222) + oldSum(333333333, 444444444) + oldSum(555555555, 666666666) + 1; }
'
good_line='int total(int a, int b)\n{\n    return a + b;\n}'

new_repo() {
  repo=$work/$1
  mkdir -p "$repo/scripts"
  cp "$source_dir/.clang-format" "$repo/"
  cp "$source_dir/scripts/format" "$repo/scripts/"
  git -C "$repo" init -q -b main
  printf '%s' "$old_code" > "$repo/sum.cpp"
  # JavaScript is no C++: its layout is not ours to check.
  printf 'const a={b:1}\n' > "$repo/service.js"
  git -C "$repo" add -A
  git -C "$repo" commit -q -m base
  git -C "$repo" checkout -q -b work
}

#       name                          added line                                  committed  expected
cases=("well laid out, not committed|$good_line|no|pass"
       "well laid out, committed|$good_line|yes|pass"
       "no spaces around operators|int total(int a,int b){ return a+b; }|no|fail"
       "function brace on the signature line|int total(int a, int b) {\n    return a + b;\n}|no|fail"
       "pointer bound to the type|int* first(int* values)\n{\n    return values;\n}|yes|fail"
       "over 120 columns|int wide() { return oldSum(111111111, 222222222) + oldSum(333333333, 444444444) + oldSum(555555555, 66666666); }|yes|fail"
       "only JavaScript|-|no|pass")
n=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name line committed expected <<< "$entry"
  line=$(printf '%b' "$line")
  n=$((n + 1))
  new_repo "case$n"
  if [ "$line" = - ]; then
    printf 'const c={d:2}\n' >> "$repo/service.js"
  else
    printf '%s\n' "$line" >> "$repo/sum.cpp"
  fi
  if [ "$committed" = yes ]; then
    git -C "$repo" commit -q -am change
  fi
  before=$(cat "$repo/sum.cpp" "$repo/service.js")
  status=0
  out=$(cd "$repo" && scripts/format --check 2>&1) || status=$?
  case $expected in
    pass) [ "$status" -eq 0 ] || fail "$name" "--check refused a well laid out change ($status): $out" ;;
    fail)
      [ "$status" -eq 1 ] || fail "$name" "--check passed a badly laid out line ($status): $out"
      grep -q 'sum.cpp' <<< "$out" || fail "$name" "--check does not name the file: $out" ;;
  esac
  [ "$before" = "$(cat "$repo/sum.cpp" "$repo/service.js")" ] || fail "$name" "--check changed the files"

  [ "$expected" = fail ] || continue
  # Writing: the added line is laid out, the old lines stay as they were.
  (cd "$repo" && scripts/format > /dev/null 2>&1) || fail "$name" "scripts/format ended with $?"
  formatted=$(cat "$repo/sum.cpp")
  case $formatted in
    "$old_code"*) ;;
    *) fail "$name" "scripts/format changed lines the change did not touch: $formatted" ;;
  esac
  [ "$formatted" != "$old_code$line" ] || fail "$name" "scripts/format left the added line as it was"
  status=0
  out=$(cd "$repo" && scripts/format --check 2>&1) || status=$?
  [ "$status" -eq 0 ] || fail "$name" "--check still refuses once formatted: $out"
done

# On main itself, the base is HEAD: only what is not committed yet.
new_repo onmain
git -C "$repo" checkout -q main
printf '%s\n' 'int total(int a,int b){ return a+b; }' >> "$repo/sum.cpp"
git -C "$repo" commit -q -am "committed on main"
(cd "$repo" && scripts/format --check > /dev/null 2>&1) || fail "main" "a committed line of main is checked again"
printf '%s\n' 'int more(int a){ return a*2; }' >> "$repo/sum.cpp"
status=0
(cd "$repo" && scripts/format --check > /dev/null 2>&1) || status=$?
[ "$status" -eq 1 ] || fail "main" "a line not committed on main passes ($status)"

# A base given by name.
status=0
(cd "$repo" && scripts/format --check HEAD~1 > /dev/null 2>&1) || status=$?
[ "$status" -eq 1 ] || fail "given base" "the lines since the given commit pass ($status)"
status=0
(cd "$repo" && scripts/format --check nosuchcommit > /dev/null 2>&1) || status=$?
[ "$status" -eq 2 ] || fail "given base" "an unknown commit is not refused ($status)"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all format checks passed"
