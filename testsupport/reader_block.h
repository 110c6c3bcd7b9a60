// An encrypting card reader as seen from the POS side: ANSI X9.24-1 DUKPT (double-length keys)
// and the triple-DES CBC block the reader sends, on OpenSSL alone.
//
// Keys are 16 raw bytes, a KSN is 10 raw bytes (its last 21 bits the transaction counter).
// Stateless; safe to call from any thread.
#pragma once

#include <string>

namespace testsupport {

// The initial key loaded into a reader for this KSN.
std::string DukptInitialKey(const std::string& bdk, const std::string& ksn);

// The transaction key for the KSN's counter.
std::string DukptTransactionKey(const std::string& bdk, const std::string& ksn);

// The clear data padded with zero bytes to whole 8-byte blocks and enciphered with triple-DES
// CBC (zero IV) under the data-encryption variant of the transaction key.
std::string EncipherReaderData(const std::string& bdk, const std::string& ksn,
                               const std::string& clear);

}  // namespace testsupport
