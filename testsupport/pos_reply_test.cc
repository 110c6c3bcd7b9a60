/*
 * Tests ReadPosReply on one sample document, first intact in a clear and an enciphered frame, then
 * in damaged copies that must be refused. Both intact frames have to give the same document and
 * the same elements.
 */
#include "testsupport/pos_reply.h"

#include <gtest/gtest.h>

#include "testsupport/pos_cipher.h"

namespace testsupport {
namespace {

// The bare '<' and '&' show that values are taken literally, the two Balance lines give a repeated
// path, and RecordNo is present but empty.
const std::string kDoc =
    "<?xml version=\"1.0\"?>\r\n"
    "<RStream>\r\n"
    "\t<CmdResponse>\r\n"
    "\t\t<CmdStatus>Approved</CmdStatus>\r\n"
    "\t\t<TextResponse>a<b & c</TextResponse>\r\n"
    "\t</CmdResponse>\r\n"
    "\t<TranResponse>\r\n"
    "\t\t<Amount>\r\n"
    "\t\t\t<Balance>1.00</Balance>\r\n"
    "\t\t\t<Balance>2.00</Balance>\r\n"
    "\t\t</Amount>\r\n"
    "\t\t<RecordNo></RecordNo>\r\n"
    "\t</TranResponse>\r\n"
    "</RStream>\r\n";

std::string Frame(char marker, const std::string& body) { return std::string("\x1c") + marker + "00\x02" + body + "\x03"; }

TEST(PosReplyTest, ReadsClearAndEncipheredBodies) {
  const std::string key = "0123456789abcdef";
  for (const PosReply& reply : {ReadPosReply(Frame('0', kDoc), ""), ReadPosReply(Frame('2', ToHex(Rc4(key, kDoc))), key)}) {
    ASSERT_TRUE(reply.ok) << reply.error;
    EXPECT_EQ(reply.document, kDoc);
    EXPECT_EQ(reply.Paths(), (std::vector<std::string>{"CmdResponse/CmdStatus", "CmdResponse/TextResponse",
                                                       "TranResponse/Amount/Balance", "TranResponse/Amount/Balance",
                                                       "TranResponse/RecordNo"}));
    EXPECT_EQ(reply.Value("CmdResponse/TextResponse"), "a<b & c");
    // With a repeated path the first value wins, while Count sees both.
    EXPECT_EQ(reply.Value("TranResponse/Amount/Balance"), "1.00");
    EXPECT_EQ(reply.Count("TranResponse/Amount/Balance"), 2);
    EXPECT_TRUE(reply.Has("TranResponse/RecordNo"));
    EXPECT_FALSE(reply.Has("TranResponse/AcctNo"));
  }
}

TEST(PosReplyTest, RefusesWhatAClientCouldNotRead) {
  // Changes the first occurrence only. If the text is not found, replace throws, so a case cannot
  // slip through with an undamaged document.
  auto replace = [](std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
  };
  // The unbalanced case is caught one line late: <TranResponse> has one tab while two elements are
  // still open. The declaration is 21 characters plus CR LF, hence the 23 that are cut off.
  const struct {
    const char* name;
    std::string frame;
  } cases[] = {
      {"no ETX", Frame('0', kDoc).substr(0, Frame('0', kDoc).size() - 1)},
      {"no FS", Frame('0', kDoc).substr(1)},
      {"unknown marker", Frame('1', kDoc)},
      {"lower-case hex", Frame('2', "0a0b")},
      {"odd hex", Frame('2', "ABC")},
      {"LF alone", Frame('0', replace(kDoc, "</CmdStatus>\r\n", "</CmdStatus>\n"))},
      {"wrong indentation", Frame('0', replace(kDoc, "\t\t\t<Balance>1.00", "\t\t<Balance>1.00"))},
      {"unbalanced", Frame('0', replace(kDoc, "\t</CmdResponse>\r\n", ""))},
      {"leaf without closing tag", Frame('0', replace(kDoc, "</CmdStatus>", "</Cmd>"))},
      {"no declaration", Frame('0', kDoc.substr(23))},
      {"text after the end", Frame('0', kDoc + "<X>1</X>\r\n")},
      {"empty body", Frame('0', "")},
  };
  // An empty key is enough, because both enciphered cases are turned down at the hex check, before
  // any deciphering.
  for (const auto& c : cases) EXPECT_FALSE(ReadPosReply(c.frame, "").ok) << c.name;
}

}  // namespace
}  // namespace testsupport
