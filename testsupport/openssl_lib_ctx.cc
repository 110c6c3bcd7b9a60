/*
 * Creates the context and loads its providers once, on the first call; later calls return the same
 * pointer.
 */
#include "testsupport/openssl_lib_ctx.h"

#include <openssl/crypto.h>
#include <openssl/provider.h>

namespace testsupport {

OSSL_LIB_CTX* TestSupportLibCtx() {
  static OSSL_LIB_CTX* ctx = [] {
    OSSL_LIB_CTX* c = OSSL_LIB_CTX_new();
    OSSL_PROVIDER_load(c, "default");
    OSSL_PROVIDER_load(c, "legacy");
    return c;
  }();
  return ctx;
}

}  // namespace testsupport
