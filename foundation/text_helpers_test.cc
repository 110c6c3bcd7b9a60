/*
 * Checks the text helpers with tables of inputs and expected results, plus single calls for the
 * edges. The cases fix what happens for empty text, missing digits, starts past the end and values
 * beyond the int range. Each table check prints its input on failure, which identifies the row.
 */
#include "foundation/text_helpers.h"

#include <climits>

#include <gtest/gtest.h>

namespace {

// A text to split at '|' and the complete map it must give.
struct SplitCase {
  std::string text;
  FieldMap expected;
};

TEST(TextHelpersTest, SplitFieldsNumbersFieldsAndDropsOnlyATrailingEmptyOne) {
  const SplitCase cases[] = {
      {"a|b|c|", {{1, "a"}, {2, "b"}, {3, "c"}}},
      {"|a", {{1, ""}, {2, "a"}}},
      {"a||b", {{1, "a"}, {2, ""}, {3, "b"}}},
      {"abc", {{1, "abc"}}},
      {"|", {{1, ""}}},
      {"a||", {{1, "a"}, {2, ""}}},
  };
  for (const auto& c : cases) {
    // The stale entry 9 has to disappear: a split that only added to the map would fail the
    // comparison.
    FieldMap fields{{9, "stale"}};
    EXPECT_TRUE(SplitFields('|', c.text, fields)) << c.text;
    EXPECT_EQ(fields, c.expected) << c.text;
  }
}

TEST(TextHelpersTest, SplitFieldsOfEmptyTextEmptiesTheMap) {
  FieldMap fields{{1, "stale"}};
  EXPECT_FALSE(SplitFields(';', "", fields));
  EXPECT_TRUE(fields.empty());
}

// A record without "=" leaves no entry, while "=empty key" is stored under the key "" and "e="
// with an empty value.
TEST(TextHelpersTest, SplitKeyValuesSplitsAtTheFirstEqualsSignAndKeepsTheLaterKey) {
  const struct {
    std::string text;
    TextMap expected;
  } cases[] = {
      {"a=1|b=2", {{"a", "1"}, {"b", "2"}}},
      {"a=1|a=2|", {{"a", "2"}}},
      {"k=v=w", {{"k", "v=w"}}},
      {"no equals|=empty key|e=", {{"", "empty key"}, {"e", ""}}},
      {"||", {}},
      {"", {}},
      {"A=1|a=2", {{"A", "1"}, {"a", "2"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitKeyValues('|', c.text), c.expected) << c.text;
}

TEST(TextHelpersTest, MissingFieldsAndKeysAreEmpty) {
  const FieldMap fields{{1, "x"}, {2, "y"}};
  EXPECT_EQ(GetField(fields, 2), "y");
  EXPECT_EQ(GetField(fields, 0), "");
  EXPECT_EQ(GetField(fields, 3), "");
  const TextMap items{{"AcctNo", "4111"}};
  EXPECT_EQ(LookupOrEmpty(items, "AcctNo"), "4111");
  // Keys are matched with their case, so "acctno" misses "AcctNo".
  EXPECT_EQ(LookupOrEmpty(items, "acctno"), "");
}

TEST(TextHelpersTest, SubstringsAreClippedToTheText) {
  EXPECT_EQ(MidFrom("abcdef", 2), "cdef");
  EXPECT_EQ(MidFrom("abc", 3), "");
  // npos lies past every end, so the result of a failed find used as a start gives "".
  EXPECT_EQ(MidFrom("abc", std::string::npos), "");
  EXPECT_EQ(SafeMid("abcdef", 1, 3), "bcd");
  EXPECT_EQ(SafeMid("abcdef", 4, 10), "ef");
  EXPECT_EQ(SafeMid("abc", 3, 1), "");
  EXPECT_EQ(SafeMid("abc", 7, 1), "");
  EXPECT_EQ(SafeMid("abc", 1, std::string::npos), "bc");
}

TEST(TextHelpersTest, ZeroPadKeepsTheRightMostCharacters) {
  struct Case {
    std::string text;
    int width;
    std::string expected;
  };
  // The leading number decides whether the text survives: "0x5" reads as 0 and is replaced by "0",
  // while "12ab" keeps its letters. A sign is padded like any other character, hence "00-5".
  const Case cases[] = {
      {"7", 6, "000007"},      {"1234567", 6, "234567"}, {"abc", 3, "000"},   {"000", 2, "00"},
      {"", 4, "0000"},         {"12", 2, "12"},          {"12ab", 6, "0012ab"}, {"0x5", 3, "000"},
      {"-5", 4, "00-5"},       {"42", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ZeroPadText(c.text, c.width), c.expected) << c.text << "/" << c.width;
  EXPECT_EQ(ZeroPad(7, 6), "000007");
  EXPECT_EQ(ZeroPad(1234567, 6), "234567");
  EXPECT_EQ(IntToText(-42), "-42");
  EXPECT_EQ(IntToText(INT_MIN), "-2147483648");
}

TEST(TextHelpersTest, IsAllDigits) {
  EXPECT_TRUE(IsAllDigits(""));
  EXPECT_TRUE(IsAllDigits("0123456789"));
  EXPECT_FALSE(IsAllDigits("12 3"));
  EXPECT_FALSE(IsAllDigits("-1"));
  EXPECT_FALSE(IsAllDigits("1a"));
}

TEST(TextHelpersTest, LeadingNumberReadsLikeAtoiWithoutOverflow) {
  // A blank after the sign ends the number before its first digit, so "- 1" reads as 0.
  const std::pair<std::string, int> cases[] = {
      {"42", 42},         {"  -17x", -17},          {"+8", 8},
      {"", 0},            {"x1", 0},                {"- 1", 0},
      {"99999999999", INT_MAX}, {"-99999999999", INT_MIN}, {"-2147483648", INT_MIN},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(LeadingNumber(text), expected) << text;
}

TEST(TextHelpersTest, LeadingDigitsTakesNoSignAndNoBlanks) {
  // 99999999999 is beyond int but fits long long, so it comes back whole here, where LeadingNumber
  // saturates.
  const std::pair<std::string, long long> cases[] = {
      {"1334", 1334}, {"0042x7", 42}, {"", 0}, {"-5", 0}, {" 5", 0}, {"99999999999", 99999999999},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(LeadingDigits(text), expected) << text;
}

TEST(TextHelpersTest, FormatTextHasNoLengthLimit) {
  // Long enough that formatting through a small fixed buffer would show up as cut text.
  const std::string long_text(5000, 'q');
  EXPECT_EQ(FormatText("<%s>%d", long_text.c_str(), 5), "<" + long_text + ">5");
}

}  // namespace
