#!/usr/bin/env bash
# Makes docs/main_window.png: the server's window as a user sees it at its opening size, title
# bar included, after a few Sales. The server runs through scripts/run.sh (its stand-ins, its
# build/run folder) on a virtual X display with a stacking window manager and a notification
# area; the Debian packages for those are installed by this script only.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/docs/main_window.png

scripts/install-deps.sh xvfb openbox trayer imagemagick xdotool

shot=$root/build/screenshot
mkdir -p "$shot"
pids=()
run=
server=
cleanup() {
  # The server first, as Ctrl-C would: run.sh then stops its stand-ins and ends.
  if [ -n "$server" ]; then kill -INT "$server" 2>/dev/null || true; fi
  if [ -n "$run" ]; then wait "$run" 2>/dev/null || true; fi
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
}
trap cleanup EXIT

# A display number of its own, which Xvfb writes once it serves.
rm -f "$shot"/display
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$shot"/display >"$shot"/xvfb.out 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -s "$shot"/display ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$shot"/display)
openbox >"$shot"/openbox.out 2>&1 &
pids+=($!)
trayer --edge bottom --align right --widthtype pixel --width 120 --height 24 >"$shot"/trayer.out 2>&1 &
pids+=($!)
sleep 1

port=${QRV_SCREENSHOT_PORT:-$((20000 + RANDOM % 20000))}
log=$root/build/run/work/QUORVEL_LOGS
rm -rf "$log"
scripts/run.sh --pos-port "$port" >"$shot"/run.out 2>&1 &
run=$!
for _ in $(seq 600); do
  grep -qs "Interfaces initialized successfully." "$log"/* && break
  kill -0 "$run" 2>/dev/null || { cat "$shot"/run.out >&2; exit 1; }
  sleep 0.2
done
server=$(pgrep -n -P "$run" -x qrv_server)

for invoice in 1 2 3; do
  QRV_CONFIG_DIR=$root/build/run/config "$root"/build/standins/pos_client/pos_client --port "$port" --wait 1 \
    TStream=Transaction TranType=Credit TranCode=Sale MerchantID=M1 InvoiceNo="$invoice" RefNo="$invoice" \
    AcctNo=4111111111111111 ExpDate=1230 Purchase=1"$invoice".00 >>"$shot"/sales.out 2>&1
done
# The pointer off the window, so no row shows hovered; the last lines and a status tick painted.
xdotool mousemove 1279 799
sleep 1

window=$(xdotool search --onlyvisible --name '^  Karvesh' | head -1)
import -window "$window" -frame "$out"
echo "Wrote $out"
