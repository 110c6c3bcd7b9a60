// The processor host's positional reply into the record, then the client's reply.
// Every read is clipped to the reply, so a reply of any length or form is parsed as far as it goes.
#include <algorithm>

#include "foundation/date_time.h"
#include "foundation/text_helpers.h"
#include "transaction/amount_text.h"
#include "transaction/transaction.h"

namespace {

// Transaction reply positions.
constexpr size_t kRefNoPos = 12, kRefNoLen = 6;
constexpr size_t kAmountPos = 18, kAmountLen = 9;
constexpr size_t kAuthCodePos = 27, kAuthCodeLen = 6;
constexpr size_t kCardPos = 33, kCardLen = 25;
constexpr size_t kLineCountPos = 69;
// The lines start right after the one-digit count at 69, and what follows them starts at 70 + 31 *
// count: 101 for one line, 132 for two.
constexpr size_t kLinesPos = 70, kLineLen = 31;
// Batch reply positions.
constexpr size_t kBatchTextPos = 13, kBatchTextLen = 31;
// The groups start inside the batch text's span, 13 to 43. The first character of the reply
// decides which of the two is read, never both.
constexpr size_t kGroupsPos = 37, kGroupLen = 17;

const char* const kBatchGroups[] = {"CC", "TE", "DS", "DB", "EF", "EC", "ECA"};

// LeadingDigits, a leading "-" making it negative (the length fields of segment "112").
long long SignedLeadingDigits(const std::string& text) {
  return !text.empty() && text[0] == '-' ? -LeadingDigits(text.substr(1)) : LeadingDigits(text);
}

// Text of zeros alone gives an empty string, which ParseApproval takes as no approved amount,
// leaving the requested one in place.
std::string StripLeadingZeros(const std::string& text) {
  size_t first = text.find_first_not_of('0');
  return first == std::string::npos ? std::string() : text.substr(first);
}

bool IsApprovalCode(const std::string& c) { return c == "0" || c == "2" || c == "3" || c == "4"; }

bool IsCountedGroup(std::string code) {
  // For a code of blanks only, find_last_not_of gives npos, npos + 1 wraps to 0 and the whole text
  // is erased, so it matches no group.
  code.erase(code.find_last_not_of(' ') + 1);
  return std::find(std::begin(kBatchGroups), std::end(kBatchGroups), code) != std::end(kBatchGroups);
}

// The local day of the year, 1 to 366.
int LocalDayOfYear() {
  FieldMap fields;
  SplitFields('/', CDateTime().FormatLocalDate(), fields);
  const int month = LeadingNumber(GetField(fields, 1));
  const int day = LeadingNumber(GetField(fields, 2));
  const int year = LeadingNumber(GetField(fields, 3));
  static const int kDaysBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The clamp keeps the table index in range whatever month was read. March 1 of a leap year gives
  // 59 + 1 + 1 = 61.
  return kDaysBefore[std::clamp(month, 1, 12) - 1] + day + (leap && month > 2 ? 1 : 0);
}

void ParseBatchReply(CTransaction& t, const std::string& c) {
  if (c != "5") {
    t.AdminText = SafeMid(t.HostReply, kBatchTextPos, kBatchTextLen);
    return;
  }
  t.AdminSuccess = true;
  t.AdminText = "SUCCESS";
  long long count = 0, amount = 0;
  t.SumBatchTotals(count, amount);
  t.ReplyBatchItemCount = std::to_string(count);
  t.NetBatchTotal = IntToAmount(amount);
  t.ReplyBatchNo = FormatText("%03d", LocalDayOfYear());
}

void ParseApproval(CTransaction& t, const std::string& c, size_t linesLength) {
  const std::string& reply = t.HostReply;
  if (c == "F") {
    // The client sees the amount the host approved.
    std::string approvedCents = StripLeadingZeros(SafeMid(reply, kAmountPos, kAmountLen));
    if (!approvedCents.empty()) t.Authorize = approvedCents;
  }
  TextMap tags;
  t.ParseTaggedSegment(static_cast<int>(kLinesPos + linesLength), tags);
  const std::string balance = LookupOrEmpty(tags, "001");
  if (!balance.empty()) t.HostBalance = IntToAmount(AmountToCents(StripLeadingZeros(balance)));
  if (t.HasZip) {
    const std::string avs = LookupOrEmpty(tags, "003");
    // Only the last character counts: "NNY" gives "Y". Without tag "003" the result is cleared, so
    // a value already in the record cannot pass for the host's answer.
    t.AVSResult = avs.empty() ? std::string() : avs.substr(avs.size() - 1);
  }
  if (t.HasCVV) t.CVVResult = LookupOrEmpty(tags, "004");

  t.Approved = true;
  t.Captured = t.PaymentKind != PaymentKind::kCheckAuth && t.PaymentKind != PaymentKind::kECheck;
  t.ReplyAuthCode = SafeMid(reply, kAuthCodePos, kAuthCodeLen);
  if (t.TokenRequested) {
    // The card field is 25 wide and can carry padding, so it is cut to the account number's length
    // first. Uncut, a padded card number would differ from AcctNo and be taken for a token.
    const std::string returned = SafeMid(SafeMid(reply, kCardPos, kCardLen), 0, t.AcctNo.size());
    // The card number itself, or nothing at all, means the host returned no token.
    if (returned == t.AcctNo || returned.empty())
      t.ReplyRecordNo.clear();
    else
      t.ReplyRecordNo = returned + "|" + t.ExpDate + "|" + t.CardType + "|";
  }
  t.ReplyRefNo = SafeMid(reply, kRefNoPos, kRefNoLen);
  t.TextResponse = "APPROVED";
  if (t.PaymentKind == PaymentKind::kECheck) {
    t.ReplyAcqRefData = LookupOrEmpty(tags, "005");
    if (!t.ReplyAcqRefData.empty())
      t.Captured = true;
    else
      t.TextResponse = "APPROVED - KEEP FOR DEPOSIT";
    t.ECheckInfo = LookupOrEmpty(tags, "007");
  }
}

// Runs after approvals and declines alike. The balance for the record's own account type fills
// EbtBalance and the matching food or cash field; the other field comes from a second search of
// the same lines.
void ParseEbtReply(CTransaction& t, size_t linesLength) {
  const std::string lines = SafeMid(t.HostReply, kLinesPos, linesLength);
  t.EbtBalance = CTransaction::ParseEbtBalances(lines, t.AccountType);
  if (t.AccountType == 'Y') {
    t.FoodBalance = t.EbtBalance;
    t.CashBalance = CTransaction::ParseEbtBalances(lines, 'Z');
  } else if (t.AccountType == 'Z') {
    t.CashBalance = t.EbtBalance;
    t.FoodBalance = CTransaction::ParseEbtBalances(lines, 'Y');
  }
}

void ParseTransactionReply(CTransaction& t, const std::string& c) {
  const char countDigit = t.HostReply.size() > kLineCountPos ? t.HostReply[kLineCountPos] : ' ';
  const size_t lineCount = countDigit >= '0' && countDigit <= '9' ? countDigit - '0' : 0;
  const size_t linesLength = kLineLen * lineCount;

  // Without either condition an "F" is handled as a decline, and Authorize keeps the requested
  // amount.
  if (IsApprovalCode(c) || (c == "F" && (t.PartialAuthAllowed || t.TranKind == TranKind::kFsaSale)))
    ParseApproval(t, c, linesLength);
  else
    t.TextResponse = SafeMid(t.HostReply, kLinesPos, kLineLen);
  if (t.PaymentKind == PaymentKind::kEbt) ParseEbtReply(t, linesLength);
}

}  // namespace

// Clears the outcome flags first, so a reply that sets none of them counts as not approved. The
// NUL replacement changes HostReply itself and must come before any field is cut from it.
// BuildResponse comes last, once the parsers have filled the record, and runs even for a payment
// kind that neither branch accepts.
void CTransaction::ParseHostResponse() {
  Approved = false;
  Captured = false;
  AdminSuccess = false;
  std::replace(HostReply.begin(), HostReply.end(), '\0', ' ');
  const std::string c = SafeMid(HostReply, 0, 1);

  if (PaymentKind == PaymentKind::kBatch)
    ParseBatchReply(*this, c);
  else if (PaymentKind >= PaymentKind::kCredit && PaymentKind <= PaymentKind::kReversal)
    ParseTransactionReply(*this, c);
  BuildResponse("");
}

void CTransaction::ParseTaggedSegment(int start, TextMap& tags) const {
  const size_t at = static_cast<size_t>(start);
  if (SafeMid(HostReply, at, 3) != "112") return;
  // The stated length includes the tag and the length field, six characters: "112019" leaves 13
  // for the fields. Text that is no number counts as 0 and ends up negative, so the segment is
  // skipped.
  const long long length = SignedLeadingDigits(SafeMid(HostReply, at + 3, 3)) - 6;
  if (length <= 0) return;

  // Tag, three-digit value length, value; no separators. A value cut off by the end makes no entry.
  const std::string fields = SafeMid(HostReply, at + 6, static_cast<size_t>(length));
  size_t pos = 0;
  while (pos + 6 <= fields.size()) {
    const std::string tag = fields.substr(pos, 3);
    const std::string lengthText = fields.substr(pos + 3, 3);
    pos += 6;
    const long long valueLength = SignedLeadingDigits(lengthText);
    if (valueLength == 0) continue;
    // The sign is tested first, so the cast to size_t sees only positive values. Entries stored
    // before the bad one stay in the map.
    if (valueLength < 0 || pos + static_cast<size_t>(valueLength) > fields.size()) return;
    tags[tag] = fields.substr(pos, static_cast<size_t>(valueLength));
    pos += static_cast<size_t>(valueLength);
  }
}

// Walks groups of 17 characters: code 4, count 5, amount in cents 8. Groups with other codes are
// stepped over, and a last group cut short is left out. "CC  0000300001234" adds 3 to the count
// and 1234 to the amount.
void CTransaction::SumBatchTotals(long long& count, long long& amount) const {
  count = 0;
  amount = 0;
  for (size_t i = kGroupsPos; i < HostReply.size(); i += kGroupLen) {
    const std::string group = SafeMid(HostReply, i, kGroupLen);
    if (group.size() != kGroupLen || !IsCountedGroup(group.substr(0, 4))) continue;
    count += LeadingDigits(group.substr(4, 5));
    amount += LeadingDigits(group.substr(9, 8));
  }
}

std::string CTransaction::ParseEbtBalances(const std::string& textLines, char accountType) {
  static const std::string kLongFood = "BALANCE FOOD $", kLongCash = "BALANCE CASH $";
  static const std::string kShortFood = "BAL FD $", kShortCash = "CS $";
  // The short form is "BAL FD $", the nine-character food amount, then "CS $" and the cash amount.
  constexpr size_t kShortCashFrom = 17;

  if (accountType != 'Y' && accountType != 'Z') return "";
  const std::string* key = accountType == 'Y' ? &kLongFood : &kLongCash;
  size_t pos = textLines.find(*key);
  if (pos == std::string::npos) {
    const size_t food = textLines.find(kShortFood);
    if (food == std::string::npos) return "";
    if (accountType == 'Y') {
      key = &kShortFood;
      pos = food;
    } else {
      key = &kShortCash;
      // "BAL FD $" is 8 characters and the food amount 9, so the search for the cash key starts 17
      // past the food key, beyond the food amount.
      pos = textLines.find(kShortCash, food + kShortCashFrom);
      if (pos == std::string::npos) return "";
    }
  }
  const std::string value = StripLeadingZeros(SafeMid(textLines, pos + key->size(), 9));
  return !value.empty() && IsAmountText(value) ? value : "";
}
