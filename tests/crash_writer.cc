// Writes one kind of the server's files over and over, from the working directory and the
// settings and key-store folders of its environment, until it is killed. After each write that
// returned it prints the number just written (for the STAN: handed out) on a line of its own, so
// the killer knows the last value that was reported durable.
//
//   crash_writer stan | setting | secret | params | keys  [first number]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "config/parameter_store.h"
#include "foundation/crypto_service.h"
#include "platform/settings.h"
#include "transaction/stan_file.h"

namespace {

void Report(long value) {
  std::printf("%ld\n", value);
  std::fflush(stdout);
}

bool SaveParams(long n) {
  CParamSet set;
  set.ResetToDefaults();
  CParamTable table = set.GetTable();
  if (!table.Find(PARAM_MERCHANT_ID)->SetValue("M" + std::to_string(n))) return false;
  set.SetTable(table);
  return g_ParameterStore.ApplyParameters(set);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string kind = argv[1];
  const char* keyFolder = std::getenv("QRV_KEYSTORE_DIR");
  std::string error;
  for (long n = argc > 2 ? std::atol(argv[2]) : 1;; ++n) {
    bool ok = false;
    if (kind == "stan") {
      const int stan = g_StanFile.NextStan(error, 999999);
      ok = stan != 0;  // a recovery also leaves a text
      n = stan;
    } else if (kind == "setting" || kind == "secret") {
      ok = SaveSetting(kind == "setting" ? "params.default_phone_number" : "params.default_totals_password",
                       std::to_string(n), error);
    } else if (kind == "params") {
      ok = SaveParams(n);
    } else if (kind == "keys") {
      // A fresh container and exchange key each round: create, generate, save, start.
      if (!keyFolder) return 2;
      std::error_code ignored;
      for (const auto& entry : std::filesystem::directory_iterator(keyFolder, ignored))
        std::filesystem::remove(entry.path(), ignored);
      CCryptoService service;
      ok = service.StartCrypto();
    } else {
      return 2;
    }
    if (!ok) {
      std::fprintf(stderr, "write %ld failed: %s\n", n, error.c_str());
      return 1;
    }
    Report(n);
  }
}
