// Keeping the day logs of the test suite for the card-data scan (tests/log_scan.cc). When
// QRV_LOG_ARCHIVE names an absolute folder, every temporary working folder copies its log folder
// there before it is removed (logs/<program>/<test case>.<pid>.<n>/), and the senders of the test
// side write every card, PIN and check value they send into the ledger file there, so the scan
// knows what must not be found in clear. Unset, everything here does nothing.
//
// Safe to call from any thread and from several processes at once: each ledger line is one
// append, and each archived folder has a name of its own.
#pragma once

#include <string>

namespace testsupport {

// The archive folder from QRV_LOG_ARCHIVE; "" when unset or not absolute.
std::string LogArchiveFolder();

// Copies workFolder/QUORVEL_LOGS into the archive when it holds any file.
void ArchiveLogFolder(const std::string& workFolder);

// Records the values of the sensitive items among FS-separated Key=Value items.
void RecordSentItems(const std::string& items);
// Records one sensitive value under its key (or "ReaderData" for a reader's clear tracks).
void RecordSentValue(const std::string& key, const std::string& value);

// The ledger's name in the archive folder, and its line form: key TAB value.
inline constexpr char kLedgerFile[] = "sent_values.txt";
inline constexpr char kReaderDataKey[] = "ReaderData";

// Whether values of this request key are card, PIN or check data the log must not show.
bool IsSensitiveKey(const std::string& key);

}  // namespace testsupport
