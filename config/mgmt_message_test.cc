/*
 * Pins down the exact bytes of requests and the edges of reading replies. The request tests
 * compare whole strings, so a changed order, separator or length shows at once. The reading tests
 * run tables of received texts through the completeness check, the split and the parse, with
 * outputs filled beforehand to prove that old contents are dropped.
 */
#include "config/mgmt_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(MgmtMessageTest, RequestBodyHoldsTheNineItemsInOrder) {
  MgmtRequestItems items;
  items.clientChallenge = "00112233445566778899AABBCCDDEEFF";
  // An empty response must still appear in the body as "CR=" followed by FS.
  items.clientResponse = "";
  items.deviceId = "DEV1";
  items.machineId = "MACH2";
  items.timestamp = "20260201000000";
  // Kept apart from the literals because a hex escape takes every hex digit after it: written in
  // one literal, the C of "CC=" would become part of the escape.
  const std::string fs = "\x1c";
  EXPECT_EQ(BuildParametersRequestBody(items),
            "REQ=TOVA_PARAMETERS" + fs + "AVER=5.10" + fs + "CC=00112233445566778899AABBCCDDEEFF" + fs + "CR=" +
                fs + "DEVID=DEV1" + fs + "MACHINE_ID=MACH2" + fs + "PVER=3" + fs + "PHVER=1" + fs +
                "SDT=20260201000000" + fs);
}

TEST(MgmtMessageTest, FramingRefusesBodiesShorterThanTwo) {
  std::string framed = "before";
  EXPECT_FALSE(FrameMgmtMessage("", framed));
  EXPECT_FALSE(FrameMgmtMessage("O", framed));
  EXPECT_EQ(framed, "before");
  ASSERT_TRUE(FrameMgmtMessage("OK", framed));
  EXPECT_EQ(framed, "Content-Length: 2\r\n\r\nOK");
  // The limit is only a lower one; a three-digit length is written out without padding.
  ASSERT_TRUE(FrameMgmtMessage(std::string(300, 'x'), framed));
  EXPECT_EQ(framed, "Content-Length: 300\r\n\r\n" + std::string(300, 'x'));
}

TEST(MgmtMessageTest, CompleteMessages) {
  struct Case {
    std::string received;
    bool complete;
  };
  // In the two last cases 6 and 7 bytes follow the first empty line. The announced 7 matches
  // there; the announced 3 does not, and after the second empty line just 1 byte is left, so that
  // message stays incomplete.
  const std::vector<Case> cases = {
      {"Content-Length: 4\r\n\r\nABCD", true},
      {"Content-Length: 4\r\n\r\nABC", false},
      {"Content-Length: 4\r\n\r\nABCDE", false},  // too long: never matches
      {"content-length: 2\n\nOK", true},          // any case, LF alone
      {"Content-Length: 4\r\nABCD", false},       // no empty line
      {"X-Other: 1\r\n\r\n", true},               // no length: complete at the empty line
      {"X-Other: 1\r\n\r\nanything", true},
      {"", false},
      {"Content-Length: 4\r\n", false},
      {"\r\n", true},
      // The walk goes on after the first empty line: a later one can still end the message.
      {"Content-Length: 3\r\n\r\nA\r\n\r\nB", false},
      {"Content-Length: 7\r\n\r\nA\r\n\r\nBC", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsMgmtMessageComplete(c.received), c.complete) << c.received;
}

TEST(MgmtMessageTest, SplitAndParse) {
  struct Case {
    std::string received;
    std::vector<std::string> headers;
    std::string body;
    bool parses;
  };
  const std::vector<Case> cases = {
      {"Content-Length: 4\r\n\r\nAB\r\nC", {"Content-Length: 4"}, "AB\r\nC", true},
      {"A: 1\r\nB: 2\n\nbody", {"A: 1", "B: 2"}, "body", true},
      {"Content-Length: 0\r\n\r\n", {"Content-Length: 0"}, "", false},  // empty body
      {"\r\nbody", {}, "body", false},                                      // no header line
      {"Content-Length: 5\r\nHELLO", {"Content-Length: 5", "HELLO"}, "", false},
      {"", {}, "", false},
  };
  for (const Case& c : cases) {
    // Stale contents show that the split clears both outputs even when it finds nothing.
    std::vector<std::string> headers{"stale"};
    std::string body = "stale";
    EXPECT_EQ(SplitResponse(c.received, headers, body), static_cast<int>(c.headers.size())) << c.received;
    EXPECT_EQ(headers, c.headers) << c.received;
    EXPECT_EQ(body, c.body) << c.received;
    CMgmtResponse response;
    response.m_status = 7;
    EXPECT_EQ(ParseMgmtResponse(c.received, response), c.parses) << c.received;
    EXPECT_EQ(response.m_status, c.parses ? 200 : 0);
    // The split and the parse differ for "\r\nbody": the split does give the body, but with no
    // header line the parse refuses it and leaves the response empty.
    EXPECT_EQ(response.m_body, c.parses ? c.body : "");
  }
}

TEST(MgmtMessageTest, FormEncodeKeepsOnlyLettersAndDigits) {
  EXPECT_EQ(FormEncode("Az09 -\r\n"), "Az09+%2d%0d%0a");
  // The length 3 is passed explicitly because the leading NUL would otherwise end the text at
  // once.
  EXPECT_EQ(FormEncode(std::string("\x00\xff\x1c", 3)), "%00%ff%1c");
  EXPECT_EQ(FormEncode(""), "");
}

}  // namespace
