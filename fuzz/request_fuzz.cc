// A client's request as it comes off the socket: the first byte chooses between the whole frame
// (unframing, key blob, deciphering) and a payload that deciphered to these bytes (the key=value
// parser, the field checks, the host request and the client reply built from what was parsed).
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_env.h"
#include "transaction/transaction.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::SetUpServerFolder(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  CTransaction record;
  if (data[0] & 1) {
    record.ReceiveRequest(fuzz::Text(data + 1, size - 1));
  } else {
    record.IntakeStatus = IntakeStatus::kAccepted;
    record.RequestText = fuzz::Text(data + 1, size - 1);
    record.ParseRequest();
    if (record.IntakeStatus == IntakeStatus::kAccepted) record.BuildHostRequest();
  }
  record.BuildResponse(record.IntakeStatus == IntakeStatus::kAccepted ? "" : "refused");
  return 0;
}
