#!/usr/bin/env bash
# Runs the desktop's checkers on the menu entry and the software-centre
# description; skipped (77) when neither checker is installed.
#   tests/install/validate_test.sh <entry.desktop> <description.metainfo.xml>
set -uo pipefail
desktop=$1 metainfo=$2
ran=0 failures=0
if command -v desktop-file-validate > /dev/null; then
  ran=1
  desktop-file-validate "$desktop" || { echo "FAIL desktop-file-validate $desktop"; failures=$((failures + 1)); }
fi
if command -v appstreamcli > /dev/null; then
  ran=1
  # --no-net: nothing outside this machine is asked.
  appstreamcli validate --no-net "$metainfo" || { echo "FAIL appstreamcli validate $metainfo"; failures=$((failures + 1)); }
fi
if [ "$ran" -eq 0 ]; then
  echo "neither desktop-file-validate nor appstreamcli is installed: skipped"
  exit 77
fi
[ "$failures" -eq 0 ]
