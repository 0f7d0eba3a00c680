#!/usr/bin/env bash
# The layout of src/app: the lower layers never include a feature, and no
# folder grows flat beyond 24 sources side by side.
set -euo pipefail
top=${1:?usage: layout_test.sh SOURCE_DIR}
app=$top/src/app
failed=0
lower='models|platform|common|ui|core|services'
# A quoted include from a lower layer must name a file of a lower layer.
while IFS= read -r line; do
  file=${line%%:*}
  rest=${line#*:}
  rest=${rest#*:}
  name=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]+"([^"]+)".*/\1/' <<<"$rest")
  [ -e "$app/$name" ] || continue
  if ! grep -qE "^($lower)/" <<<"$name"; then
    echo "lower layer includes a feature: ${file#$top/} -> $name"
    failed=1
  fi
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"' \
          $(for l in ${lower//|/ }; do echo "$app/$l"; done) --include='*.cpp' --include='*.h')
while IFS= read -r dir; do
  count=$(find "$dir" -maxdepth 1 -name '*.cpp' | wc -l)
  if [ "$count" -gt 24 ]; then
    echo "${dir#$top/} holds $count sources side by side (at most 24)"
    failed=1
  fi
done < <(find "$app" -type d)
exit $failed
