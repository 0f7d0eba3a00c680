#!/usr/bin/env bash
# scripts/demo-service starts the stand-in with the demo shop and points both
# the service and the real-time socket at it, so that the QR sign-in of a
# first run has a server to ask for its code.
#   tests/scripts/demo_service_test.sh <source dir>
set -euo pipefail
source_dir=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }

# Sourced, as scripts/run does; the subshell stands for the application.
(
  unset TEVO_API_URL TEVO_SOCKET_URL TEVO_DEMO_PORT
  . "$source_dir/scripts/demo-service" >/dev/null
  [ -n "${TEVO_SOCKET_URL:-}" ] || fail "TEVO_SOCKET_URL is not set"
  [ "$TEVO_SOCKET_URL" = "$TEVO_API_URL" ] || fail "socket $TEVO_SOCKET_URL is not the service $TEVO_API_URL"
  case $TEVO_SOCKET_URL in http://127.0.0.1:*/) ;; *) fail "not the local stand-in: $TEVO_SOCKET_URL" ;; esac
  # The socket's first exchange (engine.io open packet over polling).
  open=$(curl -fsS --max-time 10 "${TEVO_SOCKET_URL}socket.io/?EIO=4&transport=polling")
  case $open in 0\{*\"sid\"*) ;; *) fail "no socket answer: $open" ;; esac
)

# A socket address of one's own stays as it was.
(
  unset TEVO_API_URL TEVO_DEMO_PORT
  export TEVO_SOCKET_URL=http://127.0.0.1:9/
  . "$source_dir/scripts/demo-service" >/dev/null
  [ "$TEVO_SOCKET_URL" = "http://127.0.0.1:9/" ] || fail "the given socket address was replaced: $TEVO_SOCKET_URL"
)
echo "demo service test passed"
