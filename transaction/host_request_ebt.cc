// EBT host messages: food stamp and cash sales and returns, vouchers and balance.
#include "transaction/host_message_fields.h"
#include "transaction/transaction.h"

namespace {

// Sales and vouchers fall to '0'. The account digits are appended to this character, so a food
// stamp return goes out as "7073" and a cash balance as "E074".
char EbtCodeCharacter(int kind) {
  switch (kind) {
    case TranKind::kEbtFoodReturn:
    case TranKind::kEbtCashReturn:
    case TranKind::kEbtVoucherReturn:
      return '7';
    case TranKind::kEbtBalance:
      return 'E';
    default:
      return '0';
  }
}

}  // namespace

bool CTransaction::BuildEbtRequest() {
  const bool voucher = TranKind == TranKind::kEbtVoucher || TranKind == TranKind::kEbtVoucherReturn;
  const char* account = AccountType == 'Y' ? "073" : "074";  // 'Y' food stamp

  HostFields body;
  body.Add("0").Add("HC42" + MerchantID + TerminalID);
  body.Add(std::string(1, EbtCodeCharacter(TranKind)) + account);
  // The track takes one field, a keyed card two, as in the credit body.
  if (HasTrack2) {
    body.Add(Track2);
  } else {
    body.Add(AcctNo).Add(ExpDate);
  }
  // With no PIN data, as on a voucher, this is an empty field and the later ones keep their order.
  body.Add(DervdKey + PINBlock).Add("01").AddEmpty().Add(Purchase).AddEmpty().Add(CashBack);
  body.Add(StanText).Add(voucher ? AuthCode : std::string()).AddEmpty().Add("0");

  HostRequest = FrameHostMessage(voucher ? "03" : "02", "100", body);
  // A voucher changes three things together: type "03", the AuthCode in the body, and this
  // segment, which must come before "111". Operator and voucher number are cut to ten characters
  // each.
  if (voucher) {
    HostRequest += TaggedSegment(
        "103", HostFields().Add(OperatorID.substr(0, 10)).Add(VoucherNo.substr(0, 10)).AddEmpty(2));
  }
  // The descriptor alone: its length is always "045".
  HostRequest += TaggedSegment("111", HostFields().Add(kHostFixedDescriptor));
  return true;
}
