// Debit host messages: the track and the PIN block with its key serial number.
#include "transaction/host_message_fields.h"
#include "transaction/transaction.h"

bool CTransaction::BuildDebitRequest() {
  const char code = TranKind == TranKind::kDebitReturn ? '7' : '0';
  HostFields body;
  body.Add("0").Add("HC42" + MerchantID + TerminalID).Add(std::string(1, code) + "011");
  body.Add(Track2).Add(DervdKey + PINBlock).Add("01").AddEmpty().Add(Purchase).AddEmpty();
  body.Add(CashBack).Add(StanText).AddEmpty(2).Add(PartialAuthAllowed ? "1" : "0");

  HostRequest = FrameHostMessage("02", "100", body);
  // The descriptor alone: its length is always "045".
  HostRequest += TaggedSegment("111", HostFields().Add(kHostFixedDescriptor));
  return true;
}
