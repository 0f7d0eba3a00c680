#!/usr/bin/env bash
# Installs the build into a fresh prefix and starts the installed program,
# offscreen and on empty data, until its first screen is painted.
#   tests/install/install_test.sh <cmake> <build dir> <application id>
set -euo pipefail
cmake=$1 build=$2 id=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

"$cmake" --install "$build" --prefix "$prefix" > "$work/install.log" || {
  cat "$work/install.log"
  echo "FAIL cmake --install"
  exit 1
}

desktop=$prefix/share/applications/$id.desktop
metainfo=$prefix/share/metainfo/$id.metainfo.xml
for file in bin/tevo share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
            share/icons/hicolor/scalable/apps/$id.svg share/icons/hicolor/256x256/apps/$id.png; do
  [ -s "$prefix/$file" ] || fail "not installed: $file"
done
[ -n "$(find "$prefix" -name libApp.so)" ] || fail "not installed: libApp.so"

# The menu entry starts the installed program and shows the installed icon;
# the description points at that entry.
if [ -f "$desktop" ]; then
  exec_line=$(sed -n 's/^Exec=//p' "$desktop")
  [ -x "$prefix/bin/${exec_line%% *}" ] || fail "the entry starts '$exec_line', not the installed program"
  icon=$(sed -n 's/^Icon=//p' "$desktop")
  [ "$icon" = "$id" ] || fail "the entry's icon is '$icon', not $id"
  grep -qx 'Categories=Office;Finance;' "$desktop" || fail "the entry is not under Office and Finance"
fi
if [ -f "$metainfo" ]; then
  grep -q "<id>$id</id>" "$metainfo" || fail "the description is not for $id"
  grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" \
    || fail "the description does not name the entry $id.desktop"
fi

# Nothing from the build or the user's session may help the program find
# its library or its data: a bare environment, a home of its own, no service.
# The sanitizers' settings stay: a sanitized build's program reads them.
home=$work/home
mkdir -p "$home"
keep=()
for name in ASAN_OPTIONS UBSAN_OPTIONS; do
  [ -z "${!name:-}" ] || keep+=("$name=${!name}")
done
status=0
env -i "${keep[@]}" PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_RUNTIME_DIR="$work" QT_QPA_PLATFORM=offscreen \
    TEVO_DATA_DIR="$work/data" TEVO_CONFIG_DIR="$work/config" TEVO_EXIT_AFTER_HOME_PAINT=1 \
    timeout 120 "$prefix/bin/tevo" > "$work/out" 2> "$work/err" || status=$?
painted=$(grep '^tevo-start: painted ' "$work/out" || true)
if [ "$status" -ne 0 ] || [ -z "$painted" ] || [ "$painted" = "tevo-start: painted none" ]; then
  fail "the installed program did not paint its first screen (status $status)"
  sed 's/^/  out: /' "$work/out"
  tail -n 20 "$work/err" | sed 's/^/  err: /'
fi

# Qt's own dialogs are French; with no service the program says one is
# needed and where to give it (the file it reads, the variable).
grep -q 'Textes de Qt en français' "$work/err" \
  || fail "Qt's French texts were not loaded: $(grep -m1 'Traductions françaises de Qt' "$work/err" || true)"
grep -F "Aucun service n'est configuré" "$work/err" | grep -F "TEVO_API_URL" | grep -qF "$work/config/tevo.conf" \
  || fail "with no service the program does not say where to give one"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "installed and started: $painted"
