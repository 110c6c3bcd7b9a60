/*
 * Tests the frame bytes, the CmdResponse text and the status words without a transaction record.
 * Replies are compared as literal text where the layout matters, and read through ReadPosReply
 * where one value is enough.
 */
#include "transaction/cmd_response.h"

#include <gtest/gtest.h>

#include "testsupport/pos_reply.h"

namespace {

TEST(ReplyFrameTest, ClearAndEncipheredMarkers) {
  // The literals are split because a hex escape takes in every hex digit that follows: joined up,
  // the zeros after \x1c and the ABC after \x02 would become part of the escape.
  EXPECT_EQ(BuildReplyFrame("ABC", false), std::string("\x1c" "000\x02" "ABC\x03"));
  // One FS, three marker characters, one STX, three body characters and one ETX make nine.
  EXPECT_EQ(BuildReplyFrame("ABC", false).size(), 9u);
  EXPECT_EQ(BuildReplyFrame("ABC", true), std::string("\x1c" "200\x02" "ABC\x03"));
  EXPECT_EQ(BuildReplyFrame("", false), std::string("\x1c" "000\x02\x03"));
}

TEST(CmdResponseTest, WholeDocumentByteForByte) {
  CCmdResponse response;
  EXPECT_EQ(response.Build(2003, "E", "System going off line - please try again later...", "lane 7"),
            "<?xml version=\"1.0\"?>\r\n"
            "<RStream>\r\n"
            "\t<CmdResponse>\r\n"
            "\t\t<ResponseOrigin>Server</ResponseOrigin>\r\n"
            "\t\t<QrvXReturnCode>002003</QrvXReturnCode>\r\n"
            "\t\t<CmdStatus>Error</CmdStatus>\r\n"
            "\t\t<TextResponse>System going off line - please try again later...</TextResponse>\r\n"
            "\t\t<UserTraceData>lane 7</UserTraceData>\r\n"
            "\t</CmdResponse>\r\n"
            "</RStream>\r\n");
  // The getters return the formatted values, so the code comes back as six digits and not as the
  // number passed in.
  EXPECT_EQ(response.GetReturnCode(), "002003");
  EXPECT_EQ(response.GetCmdStatus(), "Error");
  EXPECT_EQ(response.GetTextResponse(), "System going off line - please try again later...");
  EXPECT_EQ(response.GetUserTraceData(), "lane 7");
}

// The percent signs show that text and trace are never used as a format string, and the markup
// characters that nothing is escaped.
TEST(CmdResponseTest, FragmentCarriesOriginAndValuesUnescaped) {
  CCmdResponse response;
  response.ResponseOrigin = "Processor";
  EXPECT_EQ(response.BuildFragment(500000, "S", "a<b & c%s", "%d"),
            "\t<CmdResponse>\r\n"
            "\t\t<ResponseOrigin>Processor</ResponseOrigin>\r\n"
            "\t\t<QrvXReturnCode>500000</QrvXReturnCode>\r\n"
            "\t\t<CmdStatus>Success</CmdStatus>\r\n"
            "\t\t<TextResponse>a<b & c%s</TextResponse>\r\n"
            "\t\t<UserTraceData>%d</UserTraceData>\r\n"
            "\t</CmdResponse>\r\n");
}

// Only the exact capital letters A, D and S have their own word; lower case, longer and empty
// strings fall to Error.
TEST(CmdResponseTest, StatusWordOfEachLetter) {
  const struct {
    const char* letter;
    const char* word;
  } cases[] = {{"A", "Approved"}, {"D", "Declined"}, {"S", "Success"}, {"E", "Error"},
               {"Q", "Error"},    {"", "Error"},     {"a", "Error"},   {"d", "Error"},
               {"s", "Error"},    {"AD", "Error"}};
  for (const auto& c : cases) {
    CCmdResponse response;
    testsupport::PosReply reply = testsupport::ReadPosReply(BuildReplyFrame(response.Build(0, c.letter, "t", ""), false), "");
    ASSERT_TRUE(reply.ok) << reply.error;
    EXPECT_EQ(reply.Value("CmdResponse/CmdStatus"), c.word) << "letter '" << c.letter << "'";
    EXPECT_EQ(reply.Value("CmdResponse/QrvXReturnCode"), "000000");
  }
}

// An object that has built nothing reads as an unknown error, not as a success.
TEST(CmdResponseTest, FreshObjectHoldsItsInitialValues) {
  CCmdResponse response;
  EXPECT_EQ(response.ResponseOrigin, "Server");
  EXPECT_EQ(response.GetReturnCode(), "999999");
  EXPECT_EQ(response.GetCmdStatus(), "Error");
  EXPECT_EQ(response.GetTextResponse(), "Unknown Error");
  EXPECT_EQ(response.GetUserTraceData(), "");
}

}  // namespace
