// Check authorisation and electronic check host messages.
#include "foundation/vocabulary.h"
#include "transaction/host_message_fields.h"
#include "transaction/transaction.h"

// Three shapes share one body order and differ in the account field: an electronic check sends
// RawTOAD, entry mode 2 the licence, other checks routing and account number joined. Unused fields
// stay as empty ones, so later fields keep their place.
bool CTransaction::BuildCheckRequest() {
  const bool electronic = TranKind != TranKind::kCheckAuthSale;
  const bool voidSale = TranKind == TranKind::kECheckVoidSale;
  const bool byLicence = !electronic && CheckEntryMode == 2;

  HostFields body;
  body.Add("0").Add("HC42" + MerchantID + TerminalID);
  body.Add(voidSale ? "8046" : electronic ? "0046" : "0042");
  if (electronic) {
    // At most 25 characters go here, while segment "110" carries the whole value: of the 26 in
    // "t061000052t1234567890o1001" the body drops the last "1".
    body.Add(RawTOAD.substr(0, 25));
  } else if (byLicence) {
    body.Add(DriversLicense);
  } else {
    body.Add(RoutingNo + AcctNo);
  }
  body.AddEmpty(4).Add(Authorize).AddEmpty(2).Add(StanText);
  body.Add(voidSale ? AuthCode : std::string()).AddEmpty().Add("0");

  HostRequest = FrameHostMessage(electronic ? "04" : "02", "100", body);
  if (electronic || byLicence) {
    HostFields writer;
    writer.Add(electronic ? RawTOAD : std::string()).Add(DriversLicense).Add(StateCode);
    // A date that is not eight characters long leaves an empty field.
    writer.Add(DateOfBirth.size() == 8 ? DateOfBirth : std::string());
    writer.Add(CardType == CARD_PERSONAL_CHECK ? "P" : "C").Add(SequenceNo);
    writer.Add(electronic ? PhoneNo : std::string()).AddEmpty(2);
    HostRequest += TaggedSegment("110", writer);
  }
  HostFields descriptor;
  // These three fields add 12 characters, so segment "111" grows from "045" to "057".
  if (electronic) descriptor.Add("002").Add("003").Add("ECA");
  HostRequest += TaggedSegment("111", descriptor.Add(kHostFixedDescriptor));
  if (electronic) {
    HostRequest += TaggedSegment("113", HostFields().Add(OperatorID.substr(0, 6)).AddEmpty(4));
  }
  return true;
}
