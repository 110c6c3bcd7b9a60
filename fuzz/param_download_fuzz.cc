// A parameter set as the management service sends it, checked record by record.
#include <cstddef>
#include <cstdint>

#include "config/param_download.h"
#include "fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::SetUpServerFolder(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CParamDownload download;
  CParamTable table;
  download.Parse(fuzz::Text(data, size), table);
  return 0;
}
