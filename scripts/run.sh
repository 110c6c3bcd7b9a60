#!/usr/bin/env bash
# Installs what is missing, builds and starts the server.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
if [ -x build/app/qrv_server ]; then
  exec build/app/qrv_server "$@"
fi
echo "Built. The server's window is not there yet: the application shell is still to be written."
