// The clear error reply for a record's result code.
#include "transaction/cmd_response.h"
#include "transaction/result_codes.h"
#include "transaction/transaction.h"

std::string CTransaction::BuildErrorResponse() {
  std::string text;
  if (ResultCode == kResultHostLinkFailure) {
    text = ErrorText;
  } else if (const char* fixed = ResultCodeText(ResultCode)) {
    text = fixed;
  } else {
    // Answered, not refused: the client sees 008888.
    ResultCode = kResultUndefined;
    text = kUndefinedResultText;
  }
  if (ResultCode >= kFirstFieldCode && ResultCode <= kLastFieldCode) text = kInvalidFieldPrefix + text;

  IntakeStatus = IntakeStatus::kRefused;
  CCmdResponse response;
  return BuildResponse(response.Build(ResultCode, "E", text, UserTraceData));
}
