/*
 * Checks the two log masks by comparing whole strings, so one character masked too many or too few
 * fails a case. The first test runs a table of request texts through MaskRequestForLog. The second
 * puts such text inside a reply and shows that MaskTraceForLog changes only what lies between the
 * trace tags.
 */
#include "transaction/log_mask.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LogMaskTest, RequestsKeepOnlyWhatTheLogMayShow) {
  // Joined as a one-character string below, because a \x1c escape would swallow a following hex
  // digit such as the C of CVVData.
  const char fs = 0x1C;
  // In the row 12=34=5 the first = ends the card number: 12 falls within its last four and stays,
  // both = stay, and 34 and 5 are masked.
  const struct {
    std::string text;
    std::string logged;
  } kCases[] = {
      {"Track2=4111111111111111=2512101" + std::string(1, fs) + "X=1",
       "Track2=XXXXXXXXXXXX1111=XXXXXXX" + std::string(1, fs) + "X=1"},
      {"A=1" + std::string(1, fs) + "Track2=4111111111111111=2512", "A=1" + std::string(1, fs) + "Track2=XXXXXXXXXXXX1111=XXXX"},
      {"Track2=12345678", "Track2=XXXX5678"},
      {"Track2=12=34=5", "Track2=12=XX=X"},
      {"AcctNo=4111111111111111", "AcctNo=XXXXXXXXXXXX1111"},
      {"AcctNo=1234", "AcctNo=1234"},
      {"ExpDate=1225" + std::string(1, fs) + "CVVData=123", "ExpDate=XXXX" + std::string(1, fs) + "CVVData=XXX"},
      {"PINBlock=ABCDEF0123456789", "PINBlock=XXXXXXXXXXXXXXXX"},
      {"RecordNo=T0K3N9|1225|VISA|", "RecordNo=XXXXXX|XXXX|XXXX|"},
      {"RecordNo=AB|12" + std::string(1, fs) + "InvoiceNo=7", "RecordNo=XX|XX" + std::string(1, fs) + "InvoiceNo=7"},
      {"Track2=5500000000000004=2512" + std::string(1, fs) + "AcctNo=5500000000000004",
       "Track2=XXXXXXXXXXXX0004=XXXX" + std::string(1, fs) + "AcctNo=XXXXXXXXXXXX0004"},
      {"AcctNo=1111222233334444" + std::string(1, fs) + "AcctNo=5555666677778888",
       "AcctNo=XXXXXXXXXXXX4444" + std::string(1, fs) + "AcctNo=XXXXXXXXXXXX8888"},
      {"RawTOAD=T123456780A1234567C0101" + std::string(1, fs) + "MICR=Reader",
       "RawTOAD=" + std::string(23, 'X') + std::string(1, fs) + "MICR=Reader"},
      {"RoutingNo=123456780" + std::string(1, fs) + "DriversLicense=D1234567" + std::string(1, fs) +
           "DateOfBirth=19700101",
       "RoutingNo=XXXXXXXXX" + std::string(1, fs) + "DriversLicense=XXXXXXXX" + std::string(1, fs) +
           "DateOfBirth=XXXXXXXX"},
      {"acctno=4111111111111111", "acctno=4111111111111111"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.logged, MaskRequestForLog(c.text)) << c.text;
}

TEST(LogMaskTest, TheTraceOfAReplyIsMaskedLikeARequest) {
  // The trace has no FS, so its value ends at the closing tag only because the trace is cut out of
  // the frame before masking.
  const std::string reply = "\x1c<RStream><UserTraceData>AcctNo=4111111111111111</UserTraceData>"
                            "<AcctNo>XXXXXXXXXXXX1111</AcctNo></RStream>";
  EXPECT_EQ(MaskTraceForLog(reply),
            "\x1c<RStream><UserTraceData>AcctNo=XXXXXXXXXXXX1111</UserTraceData>"
            "<AcctNo>XXXXXXXXXXXX1111</AcctNo></RStream>");
  EXPECT_EQ(MaskTraceForLog("<UserTraceData>lane 4</UserTraceData>"), "<UserTraceData>lane 4</UserTraceData>");
  // Without trace tags the frame comes back unchanged, card number included; such text needs
  // MaskRequestForLog.
  EXPECT_EQ(MaskTraceForLog("no trace AcctNo=4111111111111111"), "no trace AcctNo=4111111111111111");
}

}  // namespace
