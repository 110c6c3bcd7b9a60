// The OpenSSL library context of the test support: default and legacy providers (RC4 and single
// DES live in the legacy one), kept apart from the default context. Safe from any thread.
#pragma once

#include <openssl/types.h>

namespace testsupport {

OSSL_LIB_CTX* TestSupportLibCtx();

}  // namespace testsupport
