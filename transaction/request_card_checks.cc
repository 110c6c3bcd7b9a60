// Card checks of the credit family: the card type a number belongs to, the Luhn check digit and
// which card codes are accepted.
#include "foundation/text_helpers.h"
#include "foundation/vocabulary.h"
#include "transaction/transaction.h"

namespace {

// Both ends belong to the range.
struct PrefixRange {
  int low;
  int high;
};

bool InAnyRange(int value, std::initializer_list<PrefixRange> ranges) {
  for (const PrefixRange& r : ranges)
    if (value >= r.low && value <= r.high) return true;
  return false;
}

// The number's first count characters read as a decimal number.
int Prefix(const std::string& pan, std::size_t count) { return LeadingNumber(SafeMid(pan, 0, count)); }

}  // namespace

// The first digit picks the candidates, then length and leading digits must both fit; whatever
// fits no rule, an empty number included, is CARD_OTHER. The check digit plays no part here: that
// is left to IsLuhnValid.
std::string CTransaction::CardTypeFromPan(const std::string& pan) {
  if (pan.empty()) return CARD_OTHER;
  const std::size_t length = pan.size();
  switch (pan[0]) {
    case '2':
      if (length == 16 && InAnyRange(Prefix(pan, 6), {{222100, 272099}})) return CARD_MC;
      break;
    case '3':
      if (length == 15 && (Prefix(pan, 2) == 34 || Prefix(pan, 2) == 37)) return CARD_AMEX;
      if (length == 14 && Prefix(pan, 2) == 36) return CARD_DCVR;
      // Length separates the cards that start with 3: 3530 with 16 digits matches here, while 3400
      // with 16 digits matches nothing and ends as CARD_OTHER.
      if (length == 16 && InAnyRange(Prefix(pan, 4), {{3000, 3099}, {3528, 3589}, {3800, 3999}}))
        return CARD_DCVR;
      break;
    case '4':
      if (length == 13 || length == 16 || length == 19) return CARD_VISA;
      break;
    case '5':
      if (length == 16) return CARD_MC;
      break;
    case '6':
      // Six digits are compared because the range from 622126 to 622925 cannot be told by four.
      if (length >= 16 && length <= 19 &&
          InAnyRange(Prefix(pan, 6), {{601100, 601199},
                                      {622126, 622925},
                                      {624000, 626999},
                                      {628200, 628899},
                                      {640000, 659999}}))
        return CARD_DCVR;
      break;
    default:
      break;
  }
  return CARD_OTHER;
}

// Walks from the check digit leftwards and doubles every second digit. For 4111111111111111 the
// undoubled digits give 8, the doubled ones 14 + 8, and the total of 30 passes. The number must
// hold digits only, as each character is turned into a value unchecked.
bool CTransaction::IsLuhnValid(const std::string& pan) {
  if (pan.empty()) return false;
  int total = 0;
  bool doubled = false;
  for (auto it = pan.rbegin(); it != pan.rend(); ++it) {
    int value = *it - '0';
    if (doubled) {
      value *= 2;
      // A two-digit product counts as the sum of its digits: 7 doubled is 14 and adds 5.
      if (value > 9) value = value / 10 + value % 10;
    }
    total += value;
    doubled = !doubled;
  }
  return total % 10 == 0;
}

// The two marker values for a code that was not read are accepted for CARD_VISA alone; other types
// need three or four digits.
bool CTransaction::IsCvvAccepted(const std::string& cardType, const std::string& cvv) {
  if (cardType == CARD_VISA)
    return cvv == CVV_NONE || cvv == CVV_ILLEGIBLE || (cvv.size() == 3 && IsAllDigits(cvv));
  return (cvv.size() == 3 || cvv.size() == 4) && IsAllDigits(cvv);
}
