#!/usr/bin/env bash
# Installs what is missing, builds with all cores and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
# Every day log the tests write is kept in the archive, then scanned for card data in clear.
# A case that fails is run once more: the log shows it, and one that fails twice fails the run.
rm -rf build/log-archive && mkdir build/log-archive
QRV_LOG_ARCHIVE="$PWD/build/log-archive" ctest --test-dir build -j"$(nproc)" --output-on-failure --repeat until-pass:2
build/tests/log_scan build/log-archive
# The threaded parts again under the address and undefined-behaviour sanitizers.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQRV_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$(nproc)"
ctest --test-dir build-asan -j"$(nproc)" --output-on-failure --repeat until-pass:2
# The tests whose threads race, under the thread sanitizer. Qt's event loop is left out: Qt is not
# built for the sanitizer, so it cannot see Qt's own locking.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DQRV_TSAN=ON >/dev/null
cmake --build build-tsan -j"$(nproc)"
ctest --test-dir build-tsan -j"$(nproc)" --output-on-failure --repeat until-pass:2 \
  -R 'Event|WaitForAny|WorkerThread|Queue|LogWriter|GetLogger|WSServer|PosSession|PosLogin|PosRequest|PosDelivery|ReverseWorker|ParameterStore|CryptoService|ActiveIdList|HostList|DuplicateCheck|StanFile|TcpClientSocket|TlsTestServer|TlsClient|DatawireClient|DatawireMessages|TransportSession|TransportServiceProgram|ProcessorHost|MgmtDownload|StelvarDataInterface|DialOutcome|HostLink|Failover|ReversingCode|FarSide|Dial|Modem|Serial|Outage|ImportsRunOnOneContext|PosClientProgram|ViewController|ClientHangup|DescriptorBurst|StanStore|MgmtClient|ReversalJournal|JournalKey|JournalFullDisk|ReusedThreads|ParamSet' \
  -E 'MessagePump|WidgetsTest|SetupDialog'
# Every fuzz target for a minute, side by side.
scripts/fuzz.sh -max_total_time=60
