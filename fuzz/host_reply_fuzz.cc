// The processor host's reply to a record of any payment and transaction kind (the first two
// bytes), parsed into the record and turned into the client's reply.
#include <cstddef>
#include <cstdint>

#include "foundation/vocabulary.h"
#include "fuzz/fuzz_env.h"
#include "transaction/transaction.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::SetUpServerFolder(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  CTransaction record;
  record.IntakeStatus = IntakeStatus::kAccepted;
  record.TStream = data[0] & 0x80 ? TSTREAM_ADMIN : TSTREAM_TRANSACTION;
  record.PaymentKind = (data[0] & 0x7f) % (PaymentKind::kReversal + 1);
  record.TranKind = data[1] % 64;
  record.HostReply = fuzz::Text(data + 2, size - 2);
  record.ParseHostResponse();
  return 0;
}
