// Batch summary and close host messages.
#include "config/parameter_store.h"
#include "transaction/host_message_fields.h"
#include "transaction/transaction.h"

bool CTransaction::BuildBatchRequest() {
  const std::string totalsPassword =
      g_ParameterStore.GetParameters().GetTable().GetParamValue(PARAM_TOTALS_PASSWORD);
  HostFields body;
  body.Add("HC42" + MerchantID + TerminalID).Add("990").Add("7346").Add(totalsPassword);
  body.Add(TranKind == TranKind::kBatchClose ? "222222" : "333333");
  body.Add("6274").Add("58190734").Add("58190734").Add(StanText).Add("840").Add("0");

  // The batch "0" stands before the body, outside the length.
  HostRequest = FrameHostMessage("01", "105", body, true);
  PaymentKind = PaymentKind::kBatch;
  return true;
}
