#include "fuzz/fuzz_env.h"

#include "config/parameter_store.h"
#include "foundation/crypto_service.h"
#include "platform/settings.h"
#include "testsupport/temp_folder.h"

namespace fuzz {

void SetUpServerFolder(bool crypto) {
  static testsupport::TempFolder folder;  // removed at exit
  folder.SetEnv("QRV_CONFIG_DIR", folder.File("config"));
  folder.SetEnv("QRV_KEYSTORE_DIR", folder.File("keys"));
  ReloadSettings();
  g_ParameterStore.LoadParameters();
  if (crypto) g_CryptoService.StartCrypto();
}

}  // namespace fuzz
