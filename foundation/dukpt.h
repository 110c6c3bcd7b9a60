// DUKPT key derivation of ANSI X9.24-1 for double-length (triple-DES) keys. Pure functions;
// safe from any thread.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/des.h"

constexpr size_t kKsnSize = 10;
using Ksn = std::array<uint8_t, kKsnSize>;

// The transaction counter: the last 21 bits of the key serial number.
uint32_t KsnCounter(const Ksn& ksn);

// The initial key (IPEK) of the device that the key serial number names.
DoubleKey DukptInitialKey(const DoubleKey& baseDerivationKey, const Ksn& ksn);

// The transaction key for the KSN's counter, by the non-reversible key generation process.
DoubleKey DukptTransactionKey(const DoubleKey& initialKey, const Ksn& ksn);

// The data-encryption key of a transaction key: the data variant, each half then enciphered
// under that variant.
DoubleKey DukptDataKey(const DoubleKey& transactionKey);
