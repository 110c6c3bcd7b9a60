#!/usr/bin/env bash
# Installs what is missing, builds with all cores and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
ctest --test-dir build -j"$(nproc)" --output-on-failure
# The threaded parts again under the address and undefined-behaviour sanitizers.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQRV_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$(nproc)"
ctest --test-dir build-asan -j"$(nproc)" --output-on-failure
