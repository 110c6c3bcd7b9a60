// The management service's reply as the download reads it: complete or not, headers and body,
// then the body as a parameter set.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "config/mgmt_message.h"
#include "config/param_download.h"
#include "fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::SetUpServerFolder(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string received = fuzz::Text(data, size);
  IsMgmtMessageComplete(received);
  std::vector<std::string> headers;
  std::string body;
  SplitResponse(received, headers, body);
  CMgmtResponse response;
  if (ParseMgmtResponse(received, response)) {
    CParamDownload download;
    CParamTable table;
    download.Parse(response.m_body, table);
  }
  return 0;
}
