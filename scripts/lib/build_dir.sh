# Sourced by scripts/setup, scripts/run and scripts/test: where the build
# lives. TEVO_BUILD_DIR may be absolute, or relative to the clone (the
# folder that holds scripts/); unset or empty means <clone>/build.
#   tevo_build_dir <clone>            prints the folder
#   tevo_build_dir <clone> sanitize   prints the sanitizer build's folder
#   tevo_build_dir <clone> app        prints scripts/run's folder
tevo_build_dir() {
  local top=$1 kind=${2:-}
  local dir=${TEVO_BUILD_DIR:-build}
  case $dir in
    /*) ;;
    *) dir=$top/$dir ;;
  esac
  # Trailing slashes would give ".../build/-sanitize".
  while [ "${#dir}" -gt 1 ] && [ "${dir%/}" != "$dir" ]; do
    dir=${dir%/}
  done
  if [ -n "$kind" ]; then
    dir=$dir-$kind
  fi
  printf '%s\n' "$dir"
}
