// Credit and healthcare (FSA) host messages; they share the body and the card data.
#include <utility>
#include <vector>

#include "config/parameter_store.h"
#include "foundation/text_helpers.h"
#include "transaction/host_message_fields.h"
#include "transaction/transaction.h"

namespace {

// What distinguishes the healthcare body from the credit one.
struct CardBodyRules {
  // First character of the transaction-code field; CardBody appends "020", so '8' goes out as
  // "8020".
  char code;
  // Applies to Track2 only; a keyed number or a token is not shortened.
  bool cutTrack;
  // When false the field is still sent, but empty, even if the client supplied an AuthCode.
  bool withAuthCode;
  // Closing "1" or "0" of the body: credit takes it from PartialAuthAllowed, healthcare sets it
  // every time.
  bool lastFlag;
};

// Sales, captures and voice authorisations fall to '0'. The '3' matters beyond this message:
// BuildReversalRequest looks for it in the sent text to choose between 'S' and 'Z', so changing it
// here changes reversals too.
char CreditCodeCharacter(int kind) {
  switch (kind) {
    case TranKind::kReturn:
    case TranKind::kReturnByRecordNo:
      return '7';
    case TranKind::kVoidSale:
    case TranKind::kVoidSaleByRecordNo:
      return '8';
    case TranKind::kVoidReturn:
    case TranKind::kVoidReturnByRecordNo:
      return 'U';
    case TranKind::kPreAuth:
    case TranKind::kAuthOnly:
    case TranKind::kZeroAuth:
    case TranKind::kPreAuthByRecordNo:
    case TranKind::kAuthOnlyByRecordNo:
    case TranKind::kZeroAuthByRecordNo:
      return '3';
    case TranKind::kBalance:
    case TranKind::kBalanceByRecordNo:
      return 'E';
    default:
      return '0';
  }
}

// Not the same list as RefersToEarlierTransaction: a voice authorisation carries an AuthCode yet
// sends the STAN as its reference.
bool CreditCarriesAuthCode(int kind) {
  switch (kind) {
    case TranKind::kVoidSale:
    case TranKind::kVoidReturn:
    case TranKind::kVoiceAuth:
    case TranKind::kPreAuthCapture:
    case TranKind::kVoidSaleByRecordNo:
    case TranKind::kVoidReturnByRecordNo:
    case TranKind::kPreAuthCaptureByRecordNo:
      return true;
    default:
      return false;
  }
}

// A track keeps its first "=" and the four characters after it.
std::string CutTrack(const std::string& track) {
  const size_t equals = track.find('=');
  // The count equals + 5 covers everything up to "=" plus four more; substr stops at the end, so a
  // shorter track comes back whole. "4111111111111111=25121010000012300000" becomes
  // "4111111111111111=2512".
  return equals == std::string::npos ? track : track.substr(0, equals + 5);
}

// One or two fields: the token, the track or the keyed number and expiry, with the token
// prefix in front of the first one when the client asked for a token.
void AddCardData(CTransaction& t, bool cutTrack, HostFields& body) {
  // The merchant parameters are read only when a token is in play.
  const auto tokenPrefix = [&t](char use) {
    // StanText must already be set, which BuildHostRequest does before it picks a builder. STAN
    // 42, use '4' and type id "7Q2K" give 3 + 6 + 1 + 11 + 4 = 25 characters. When StanText is a
    // RefNo the prefix changes length with it.
    return "TAP" + t.StanText + use + std::string(11, '0') +
           g_ParameterStore.GetParameters().GetTable().GetParamValue(PARAM_TOKEN_TYPE_ID);
  };
  // A given token wins over a track, a keyed number and a token request, because this branch
  // returns before they are looked at.
  if (t.TokenGiven) {
    FieldMap token;
    SplitFields('|', t.RecordNo, token);
    // The token's parts overwrite the transaction's own number and expiry, so stale values there
    // are lost; this is why the transaction is passed by non-const reference. "5454|0127" gives
    // AcctNo "5454" and ExpDate "0127".
    t.AcctNo = GetField(token, 1);
    t.ExpDate = GetField(token, 2);
    body.Add(tokenPrefix('0') + t.AcctNo).Add(t.ExpDate);
    return;
  }
  const std::string prefix = t.TokenRequested ? tokenPrefix('4') : std::string();
  // A track fills one field and a keyed card two, so the fields after the card data stand one
  // place later for a keyed card.
  if (t.HasTrack2) {
    body.Add(prefix + (cutTrack ? CutTrack(t.Track2) : t.Track2));
  } else {
    body.Add(prefix + t.AcctNo).Add(t.ExpDate);
  }
}

// The rules supply the four differences; everything else is common. AddCardData may change AcctNo
// and ExpDate of the transaction, so building a body is not free of side effects.
HostFields CardBody(CTransaction& t, const CardBodyRules& rules) {
  HostFields body;
  body.Add("0").Add("HC42" + t.MerchantID + t.TerminalID).Add(std::string(1, rules.code) + "020");
  AddCardData(t, rules.cutTrack, body);
  body.AddEmpty().Add("01").AddEmpty().Add(t.Authorize).AddEmpty(2).Add(t.StanText);
  body.Add(rules.withAuthCode ? t.AuthCode : std::string()).AddEmpty();
  body.Add(rules.lastFlag ? "1" : "0");
  return body;
}

// Address and CVV sub-fields of segment "111".
std::string VerificationSubFields(const CTransaction& t) {
  std::string subFields;
  if (t.HasZip) {
    // Cut, then padded with blanks to nine, so the address begins at a fixed offset: "30301" is
    // followed by four blanks.
    std::string zip = t.Zip.substr(0, 9);
    zip.resize(9, ' ');
    subFields += SubField("003", zip + t.Address.substr(0, 20));
  }
  // A CVV of another length or with a non-digit is left out without failing the request.
  if (t.HasCVV && IsAllDigits(t.CVVData) && (t.CVVData.size() == 3 || t.CVVData.size() == 4)) {
    subFields += SubField("004", t.CVVData);
  }
  return subFields;
}

// The parts that were given, then always "894" with the authorised total.
std::string HealthcareAmountsField(const CTransaction& t) {
  std::vector<std::pair<std::string, std::string>> entries;
  const std::pair<const char*, const std::string*> parts[] = {
      {"890", &t.FSAClinical},
      {"891", &t.FSADental},
      {"892", &t.FSAPrescription},
      {"893", &t.FSAVision},
  };
  for (const auto& [code, amount] : parts) {
    if (!amount->empty()) entries.emplace_back(code, *amount);
  }
  // Added last and unconditionally, so the list is never empty; with no parts given the field
  // starts "O01".
  entries.emplace_back("894", t.Authorize);

  // The count includes the "894" entry: one part given makes "O02", all four make "O05".
  std::string field = "O" + ZeroPad(static_cast<int>(entries.size()), 2);
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) field += '\\';
    const auto& [code, amount] = entries[i];
    // Each amount goes out twice, the first time with a "2" in front: "890" with "2000" becomes
    // 890O2100\22000\2000.
    field += code + "O2100\\2" + amount + "\\" + amount;
  }
  return field;
}

}  // namespace

// Healthcare kinds leave here for their own builder; the rest get the frame, an optional tax
// segment "104" and then segment "111". The segments are appended after framing, so the frame's
// length does not count them.
bool CTransaction::BuildCreditRequest() {
  switch (TranKind) {
    case TranKind::kFsaSale:
    case TranKind::kReverseFsaSale:
    case TranKind::kFsaSaleByRecordNo:
    case TranKind::kReverseFsaSaleByRecordNo:
      return BuildHealthcareRequest();
    default:
      break;
  }
  // Returns and sales send the whole track, and so do the kinds by record number.
  const bool cutTrack = TranKind == TranKind::kVoidSale || TranKind == TranKind::kVoidReturn ||
                        TranKind == TranKind::kPreAuthCapture;
  const HostFields body = CardBody(
      *this, {CreditCodeCharacter(TranKind), cutTrack, CreditCarriesAuthCode(TranKind),
              PartialAuthAllowed});

  HostRequest = FrameHostMessage("02", "100", body);
  if (HasTax) {
    HostRequest += TaggedSegment("104", HostFields().Add(CustomerCode).Add(Tax).AddEmpty(5));
  }
  std::string subFields = VerificationSubFields(*this);
  // The contactless sub-field follows the address and CVV ones and stands before the fixed
  // descriptor.
  if (Contactless) subFields += SubField("005", "918");
  HostRequest +=
      TaggedSegment("111", HostFields().Add(subFields + std::string(kHostFixedDescriptor)));
  return true;
}

// The amounts go in segment "102", between the frame and "111". Neither the tax segment nor the
// contactless sub-field is added here, even when the transaction has that data.
bool CTransaction::BuildHealthcareRequest() {
  const bool reverse =
      TranKind == TranKind::kReverseFsaSale || TranKind == TranKind::kReverseFsaSaleByRecordNo;
  // Both reversing kinds send '8' and the AuthCode, but the track is cut only for the one without
  // a record number.
  const HostFields body = CardBody(
      *this, {reverse ? '8' : '0', TranKind == TranKind::kReverseFsaSale, reverse, true});

  HostRequest = FrameHostMessage("03", "100", body);
  HostRequest += TaggedSegment("102", HostFields().Add(HealthcareAmountsField(*this)));
  // "012001M" follows the descriptor and adds seven characters, so the shortest healthcare "111"
  // has length "052" instead of "045".
  HostRequest += TaggedSegment(
      "111", HostFields().Add(VerificationSubFields(*this) + std::string(kHostFixedDescriptor) +
                              "012001M"));
  return true;
}
