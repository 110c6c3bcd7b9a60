#include "fuzz/fuzz_env.h"

#include <stdlib.h>
#include <unistd.h>

#include "config/parameter_store.h"
#include "foundation/crypto_service.h"
#include "platform/settings.h"
#include "testsupport/temp_folder.h"

namespace fuzz {

namespace {

// A folder in memory where there is one: the request target writes the STAN file for every
// input that reaches the host request, and an fsync on disk costs a millisecond each time.
void PreferMemoryFolder() {
  static const char kMemoryFolder[] = "/dev/shm";
  if (access(kMemoryFolder, W_OK | X_OK) == 0) setenv("TMPDIR", kMemoryFolder, 1);
}

}  // namespace

void SetUpServerFolder(bool crypto) {
  PreferMemoryFolder();
  static testsupport::TempFolder folder;  // removed at exit
  folder.SetEnv("QRV_CONFIG_DIR", folder.File("config"));
  folder.SetEnv("QRV_KEYSTORE_DIR", folder.File("keys"));
  ReloadSettings();
  g_ParameterStore.LoadParameters();
  if (crypto) g_CryptoService.StartCrypto();
}

}  // namespace fuzz
