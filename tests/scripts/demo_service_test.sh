#!/usr/bin/env bash
# scripts/demo-service starts the stand-in with the demo shop and points both
# the service and the real-time socket at it, so that the QR sign-in of a
# first run has a server to ask for its code. What the demo is sent is kept in
# its folder: a second start finds the day of the first.
#   tests/scripts/demo_service_test.sh <source dir>
set -euo pipefail
source_dir=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d -t tevo-demo-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
# Never the user's own demo folder.
export TEVO_DEMO_DIR="$work/demo"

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

# Runs "$@" against a demo service started as scripts/run starts it, then
# stops that service and waits for it to end. The start's messages are kept
# in $work/start.out and $work/start.err.
with_demo() (
  unset TEVO_API_URL TEVO_SOCKET_URL TEVO_DEMO_PORT
  . "$source_dir/scripts/demo-service" >"$work/start.out" 2>"$work/start.err"
  status=0
  "$@" || status=$?
  kill "$demo_pid" 2>/dev/null || true
  wait "$demo_pid" 2>/dev/null || true
  exit "$status"
)

# The full pull of the demo shop, as sign-in asks for it: one line per
# element, "<upid> <table> <first row as JSON>".
pull() {
  curl -fsS --max-time 10 -F token=tok -F shopid=1 -F device=poste-1 -F 'data=[]' -F noimages=1 \
      "${TEVO_API_URL}?v1&e=indates" |
    node -e '
      let text = ""; process.stdin.on("data", (c) => text += c).on("end", () => {
        for (const e of JSON.parse(text)) {
          const change = JSON.parse(e.data)[0];
          console.log(e.upid, change.table, JSON.stringify(change.data[0]));
        }
      });'
}

# A day: a register opened and closed, a sale sent directly as the counter
# sends it, an expense pushed from the queue, the VAT switch turned on, the
# shop renamed and its scanner switched off.
first_day() {
  grep -q "$TEVO_DEMO_DIR" "$work/start.out" || fail "the start does not say where the demo keeps its data"
  pull >"$work/pull0"
  seeded=$(wc -l <"$work/pull0")
  [ "$seeded" -gt 0 ] || fail "the demo shop was not loaded"
  # The service names both answers of one register alike.
  for etat in 1 0; do
    action=$([ $etat = 1 ] && echo create || echo update)
    curl -fsS --max-time 10 -F token=tok -F shopid=1 -F cid=caisse-9 -F etat=$etat -F cash=20000 -F device=poste-1 \
        -F "data=[{\"upid\":\"176590000001$etat\",\"auteur\":\"tok\",\"table\":\"caisse\",\"action\":\"$action\",\"data\":[{\"cid\":\"caisse-9\",\"etat\":\"$etat\"}],\"key\":1}]" \
        "${TEVO_API_URL}?v1&e=createCaisse" >/dev/null
  done
  curl -fsS --max-time 10 -F token=tok -F shopid=1 -F device=poste-1 -F vid=vente-42 -F montant=12390 \
      -F typev=1 -F client=0 -F recu=15000 -F motif= -F mode=cash -F cpar=1 -F mtc=2610 \
      -F 'vente=[{"pid":"demo-p1","nom":"Riz","prix":"4500","qt":"2"}]' \
      -F 'data=[{"upid":"1765900000001","auteur":"tok","table":"vente","action":"create","data":[{"vid":"vente-42","montant":"12390"}],"key":1}]' \
      "${TEVO_API_URL}?v2&e=createVente" >"$work/sale"
  grep -q '"Vente enregistrée"' "$work/sale" || fail "sale not taken: $(cat "$work/sale")"
  curl -fsS --max-time 10 -F token=tok -F shopid=1 -F device=poste-1 -F upid=1765900000002 \
      -F 'data=[{"upid":"1765900000003","auteur":"tok","table":"depense","action":"create","keyp":"7","data":[{"did":"depense-7","montant":"2500"}]}]' \
      "${TEVO_API_URL}?v1&e=updates" >/dev/null
  token=$(curl -fsS --max-time 10 -F tel=771234567 -F signature="$TEVO_SIGNATURE" "${TEVO_API_URL}?v1&e=connected" |
    sed -n 's/.*"token": *"\([^"]*\)".*/\1/p')
  [ -n "$token" ] || fail "no sign-in token from the demo"
  curl -fsS --max-time 10 -F token="$token" -F shopid=1 -F 'data={"tva":"1","credit":"1","qrcode_marchand":""}' \
      "${TEVO_API_URL}?v1&e=settings" >/dev/null
  curl -fsS --max-time 10 -F shopid=1 -F nom='Boutique Awa' -F telephone=771234567 -F adresse=Dakar \
      -F auteur="$token" -F stock_add=1 -F stock_import=1 -F stock_scan=0 -F 'data=[{"boutique":"Boutique Awa"}]' \
      "${TEVO_API_URL}?v1&e=updateShop" >/dev/null
  echo "$token" >"$work/token"
  echo "$seeded" >"$work/seeded"
}

next_morning() {
  grep -q "kept in $TEVO_DEMO_DIR" "$work/start.out" || fail "the second start does not say the day was kept"
  pull >"$work/pull1"
  grep -q '^[^ ]* vente {"vid":"vente-42"' "$work/pull1" || fail "the sale sent directly is not in the pull: $(cat "$work/pull1")"
  grep -q '^[^ ]* depense {"did":"depense-7"' "$work/pull1" || fail "the pushed expense is not in the pull"
  grep -q '^[^ ]* caisse {"cid":"caisse-9","etat":"0"' "$work/pull1" || fail "the register's closing is not in the pull"
  [ "$(wc -l <"$work/pull1")" -eq "$(($(cat "$work/seeded") + 4))" ] ||
    fail "the pull holds $(wc -l <"$work/pull1") elements, not the demo shop and the day"
  [ -z "$(cut -d' ' -f1 "$work/pull1" | sort | uniq -d)" ] || fail "two elements share a upid"
  # The device that sent them does not get them back in its own incremental pull.
  own=$(curl -fsS --max-time 10 -F token=tok -F shopid=1 -F device=poste-1 -F 'data=[]' -F lastid=0 \
      "${TEVO_API_URL}?v1&e=indates")
  case $own in *vente-42*) fail "the sending device gets its own sale back" ;; esac
  shop=$(curl -fsS --max-time 10 -F token="$(cat "$work/token")" "${TEVO_API_URL}?v1&e=getShop")
  case $shop in *'\"tva\":\"1\"'*) ;; *) fail "the VAT switch was not kept: $shop" ;; esac
  case $shop in *'"nom":"Boutique Awa"'*'\"stock_scan\":\"0\"'*) ;; *) fail "the shop's edit was not kept: $shop" ;; esac
}

with_demo first_day
[ -f "$TEVO_DEMO_DIR/state.json" ] || fail "nothing kept in $TEVO_DEMO_DIR"
with_demo next_morning

# A kept state that cannot be read is set aside and the demo shop loaded.
damaged='{"syncElements": [{"id": 1'
printf '%s' "$damaged" >"$TEVO_DEMO_DIR/state.json"
damaged_start() {
  grep -q "could not be read" "$work/start.err" || fail "the damaged state is not reported: $(cat "$work/start.err")"
  pull >"$work/pull2"
  [ "$(wc -l <"$work/pull2")" -eq "$(cat "$work/seeded")" ] || fail "the demo shop was not loaded after a damaged state"
  ! grep -q vente-42 "$work/pull2" || fail "the sale came back from a damaged state"
}
with_demo damaged_start
ls "$TEVO_DEMO_DIR"/state.json.damaged-* >/dev/null 2>&1 || fail "the damaged state was not kept aside"
[ "$(cat "$TEVO_DEMO_DIR"/state.json.damaged-*)" = "$damaged" ] || fail "the damaged state was changed"

# --reset forgets the kept day.
bash "$source_dir/scripts/demo-service" --reset >"$work/reset.out"
grep -q "$TEVO_DEMO_DIR" "$work/reset.out" || fail "--reset does not say which folder it emptied"
[ -z "$(ls -A "$TEVO_DEMO_DIR" 2>/dev/null)" ] || fail "--reset left $(ls -A "$TEVO_DEMO_DIR")"
echo "demo service test passed"
