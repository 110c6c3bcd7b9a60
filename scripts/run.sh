#!/usr/bin/env bash
# Installs what is missing, builds the server and the stand-ins, starts the stand-ins and runs
# the server in the foreground against them. Everything lives in build/run (never the user's
# real settings). The arguments go to the server (--pos-port N). Ctrl-C stops the server
# cleanly, then the stand-ins.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Only what runs here; the tests and benchmarks are scripts/test.sh's to build.
cmake --build build -j"$(nproc)" --target qrv_server processor_host transport_service modem management_service \
  pos_client

pos_port=9000
args=("$@")
for ((i = 0; i + 1 < ${#args[@]}; i++)); do
  if [ "${args[i]}" = --pos-port ]; then pos_port=${args[i + 1]}; fi
done

run=$root/build/run
mkdir -p "$run"/config "$run"/keys "$run"/work "$run"/runtime
chmod 700 "$run" "$run"/config "$run"/keys "$run"/runtime
export QRV_CONFIG_DIR=$run/config
export QRV_KEYSTORE_DIR=$run/keys
export XDG_RUNTIME_DIR=$run/runtime

pids=()
stop_standins() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap stop_standins EXIT

# Starts a stand-in in a session of its own (Ctrl-C reaches only the server) and waits for the
# line it prints once it serves.
start_standin() {
  local out=$1 ready=$2
  shift 2
  setsid "$@" >"$out" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    grep -q "$ready" "$out" && return 0
    kill -0 "${pids[-1]}" 2>/dev/null || break
    sleep 0.1
  done
  echo "$1 did not start:" >&2
  cat "$out" >&2
  exit 1
}

standins=$root/build/standins
# One processor host behind both paths, recording what it approved and reversed.
start_standin "$run"/processor.out '^PORT ' \
  "$standins"/processor_host/processor_host --record "$run"/processor-record.txt
processor_port=$(awk '/^PORT /{print $2}' "$run"/processor.out)

# The secure transport service in front of it.
rm -rf "$run"/transport-ca "$run"/mgmt-ca
start_standin "$run"/transport.out '^PORT ' \
  "$standins"/transport_service/transport_service --ca-dir "$run"/transport-ca \
  --processor 127.0.0.1:"$processor_port"
transport_port=$(awk '/^PORT /{print $2}' "$run"/transport.out)
transport_ca=$(awk '/^CA /{print $2}' "$run"/transport.out)

# The modem on the simulated line of COM1, with the dial-in host in front of the same processor.
rm -f "$run"/modem.sock
start_standin "$run"/modem.out '^SOCKET ' \
  "$standins"/modem/modem --socket "$run"/modem.sock --processor-port "$processor_port"

# The management service: its parameter set points discovery at the transport service and
# chooses Internet with dial backup on COM1.
start_standin "$run"/mgmt.out 'management service on' \
  "$standins"/management_service/management_service --cert-dir "$run"/mgmt-ca \
  --param 6=127.0.0.1 --param 7=127.0.0.1 --param 14=N --param 15=Y --param 17=1 --param 18=1
mgmt_port=$(sed -n 's/.* port \([0-9]*\).*/\1/p' "$run"/mgmt.out | head -1)
mgmt_ca=$(sed -n 's/.*trust store \([^ ]*\).*/\1/p' "$run"/mgmt.out | head -1)

# One trust store naming both stand-ins' CAs, so every certificate check stays on.
cat "$transport_ca" "$mgmt_ca" >"$run"/trust.pem
cat >"$run"/config/settings.conf <<EOF
# Written by scripts/run.sh for the local stand-ins.
tls.trust_store = $run/trust.pem
transport.port = $transport_port
mgmt.primary_host = 127.0.0.1
mgmt.secondary_host = 127.0.0.1
mgmt.port = $mgmt_port
serial.com1 = sim:$run/modem.sock
EOF

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
  echo "No display: the window runs on Qt's offscreen platform (nothing is shown)."
fi
cat <<EOF
Stand-ins: processor host port $processor_port, transport service port $transport_port,
management service port $mgmt_port, modem $run/modem.sock
Log: $run/work/QUORVEL_LOGS. Ctrl-C stops the server and the stand-ins.
EOF

# Counts of the lines that end an interface start, so that only this run's lines count.
logs=$run/work/QUORVEL_LOGS
started='TCP/IP Server initialized successfully.'
failed='Failed to initialize TCP/IP Server interface'
log_count() { cat "$logs"/*.log 2>/dev/null | grep -c -F -e "$1" || true; }
started_before=$(log_count "$started")
failed_before=$(log_count "$failed")

# Prints the Sale command once the server listens (the interface start takes a while: the
# parameter download, then the discovery).
tell_when_listening() {
  for _ in $(seq 1200); do
    if (($(log_count "$started") > started_before)); then
      cat <<EOF
The server listens for POS clients on port $pos_port. Send a Sale from another terminal with:
  QRV_CONFIG_DIR=$run/config $standins/pos_client/pos_client --port $pos_port \\
    TStream=Transaction TranType=Credit TranCode=Sale MerchantID=M1 InvoiceNo=1 RefNo=1 \\
    AcctNo=4111111111111111 ExpDate=1230 Purchase=10.00
EOF
      return
    fi
    if (($(log_count "$failed") > failed_before)); then
      echo "The server could not listen on port $pos_port; see the log in $logs." >&2
      return
    fi
    sleep 0.1
  done
}
tell_when_listening &
watcher=$!

cd "$run"/work
status=0
"$root"/build/app/qrv_server "$@" || status=$?
kill "$watcher" 2>/dev/null || true
exit "$status"
