/*
 * Scans one text built from a table of log lines, each marked as a leak or not, and compares the
 * line numbers found with those marked. A second test pins the masking and the Luhn check, on
 * which the scanner's choices rest.
 */
#include "testsupport/log_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testsupport {
namespace {

TEST(LogScanTest, FindsSentValuesInClearAndLuhnNumbersButNotWhatTheMaskKeeps) {
  // The values cover the different patterns: long ones searched for anywhere, short ones only
  // after their key, a card number inside reader data, and "1234", which is too short to be masked
  // and so is not searched for.
  const LeakScanner scanner({{"AcctNo", "4111111111111111"},
                             {"ExpDate", "1225"},
                             {"CVVData", "123"},
                             {"Track2", "5500000000000004=3001101"},
                             {"AcctNo", "1234"},
                             {"RoutingNo", "011000015"},
                             {"ReaderData", "%B4012888888881881^TEST/CARD^2512101?"}});
  const struct {
    std::string line;
    bool leak;
  } kLines[] = {
      {"Request ->[AcctNo=XXXXXXXXXXXX1111\x1c" "ExpDate=XXXX\x1c" "CVVData=XXX] from 127.0.0.1:0004", false},
      {"Request ->[AcctNo=4111111111111111\x1cPurchase=1.00]", true},
      {"[12:25:00] Queued:045:123 Purchase=12.25", false},  // short values out of their key's place
      {"Request ->[ExpDate=1225\x1c" "CVVData=XXX]", true},
      {"Request ->[CVVData=123]", true},
      {"Request ->[AcctNo=1234]", false},  // no longer than the four the mask keeps
      {"Request ->[Track2=XXXXXXXXXXXX0004=XXXXXXX]", false},
      {"RESPONSE ->[0000 5500000000000004=3001101 APPROVED]", true},
      {"Request ->[RoutingNo=011000015]", true},
      {"Request ->[ExpDate=12250\x1cRoutingNo=0110000150]", false},  // other, longer values
      {"decrypted 4012888888881881 from the reader", true},
      {"a number never sent 4000000000000002", true},   // passes the Luhn check
      {"a number never sent 4000000000000001", false},  // does not
      {"blob 4000000000000002ABCDEF0123456789ABCDEF01234567", false},  // inside enciphered hex
  };
  std::string text;
  std::vector<std::size_t> expected;
  for (std::size_t i = 0; i < std::size(kLines); ++i) {
    text += kLines[i].line + "\r\n";
    // Table row i is line i + 1 of the text, so the expected lines are 2, 4, 5, 8, 9, 11 and 12. A
    // line reported twice would also fail the comparison.
    if (kLines[i].leak) expected.push_back(i + 1);
  }
  std::vector<std::size_t> found;
  for (const Leak& leak : scanner.Scan(text)) {
    found.push_back(leak.line);
    // The finding itself must not carry the full card number, since it is printed.
    EXPECT_EQ(leak.what.find("4111111111111111"), std::string::npos) << leak.what;
  }
  EXPECT_EQ(found, expected);
}

TEST(LogScanTest, MasksLikeTheDayLog) {
  EXPECT_EQ(MaskedLikeTheLog("AcctNo", "4111111111111111"), "XXXXXXXXXXXX1111");
  EXPECT_EQ(MaskedLikeTheLog("Track2", "4111111111111111=2512101"), "XXXXXXXXXXXX1111=XXXXXXX");
  // Without a separator the last four characters of the whole value are kept.
  EXPECT_EQ(MaskedLikeTheLog("Track2", "41111111"), "XXXX1111");
  EXPECT_EQ(MaskedLikeTheLog("ExpDate", "1225"), "XXXX");
  EXPECT_EQ(MaskedLikeTheLog("Purchase", "10.00"), "10.00");
  EXPECT_TRUE(PassesLuhn("4111111111111111"));
  // Raising the last digit by one takes the sum from 30 to 31, so the check fails.
  EXPECT_FALSE(PassesLuhn("4111111111111112"));
}

}  // namespace
}  // namespace testsupport
