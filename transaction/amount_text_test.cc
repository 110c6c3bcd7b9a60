/*
 * Checks the amount conversions on literal texts; where a table is used, a failure prints the
 * input.
 */
#include "transaction/amount_text.h"

#include <gtest/gtest.h>

// The sign lowers the limit: "-9999.99" has 8 characters and passes, "-99999.99" has 9 and fails.
// "5.6.78" has a point in the right place and fails on the other one.
TEST(AmountTextTest, IsAmountTextAcceptsOnlyTwoDecimalAmountsOfThreeToNineCharacters) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {".00", true},        {"0.00", true},       {"999999.99", true}, {"-56.78", true},
      {"56.78", true},      {"1000000.00", false}, {"56.7", false},     {"56.789", false},
      {"5.6.78", false},    {"56,78", false},     {"-99999.99", false}, {"-9999.99", true},
      {"", false},          {"00", false},        {"5a.00", false},    {"+5.00", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsAmountText(c.text), c.valid) << c.text;
}

TEST(AmountTextTest, AmountToCentsTextDropsPointAndSignButKeepsLeadingZeros) {
  EXPECT_EQ(AmountToCentsText("0.05"), "005");
  EXPECT_EQ(AmountToCentsText("-56.78"), "5678");
  EXPECT_EQ(AmountToCentsText(""), "00");
  EXPECT_EQ(AmountToCentsText("999999.99"), "99999999");
}

// A text without a point is cents, so "56" is 56 while "12." is 1200. "5x6.00" becomes "5x600",
// and reading stops at the x with 5.
TEST(AmountTextTest, AmountToCentsNormalisesDecimalsSignAndBlanks) {
  const struct {
    const char* text;
    int64_t cents;
  } cases[] = {
      {"56.7", 5670}, {"56.789", 5678}, {"5 6.00", 5600}, {"-5.00", -500}, {"56", 56},
      {"", 0},        {"abc", 0},       {"12.", 1200},    {".5", 50},      {"+3.25", 325},
      {"5x6.00", 5},  {"0.05", 5},
  };
  for (const auto& c : cases) EXPECT_EQ(AmountToCents(c.text), c.cents) << c.text;
}

// Decimals are cut, not rounded: "12.345" gives "12.34".
TEST(AmountTextTest, CentsToAmountAndIntToAmountGiveTwoDecimals) {
  const struct {
    const char* cents;
    const char* amount;
  } cases[] = {
      {"", "0.00"}, {"5", "0.05"}, {"7", "0.07"}, {"5678", "56.78"}, {"100000", "1000.00"},
      {"005", "0.05"}, {" 12 34", "12.34"}, {"12.3", "12.30"}, {"12.345", "12.34"},
  };
  for (const auto& c : cases) EXPECT_EQ(CentsToAmount(c.cents), c.amount) << c.cents;
  EXPECT_EQ(IntToAmount(0), "0.00");
  EXPECT_EQ(IntToAmount(1500), "15.00");
  EXPECT_EQ(IntToAmount(99999999), "999999.99");
}
