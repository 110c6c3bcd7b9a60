/*
 * Pins down the text-level rules of the header and XML readers with tables of literal inputs,
 * including the lenient matches that callers may meet. Each check calls one function on one string
 * and compares the whole result; the tables print the input on failure, so a broken row can be
 * told from its neighbours.
 */
#include "foundation/http_xml_text.h"

#include <gtest/gtest.h>

namespace {

// Each row goes through all the header tests, so a line of one kind is also shown not to match the
// other. The rows vary letter case, the character after the colon and lines cut short.
TEST(HttpXmlTextTest, HeaderTests) {
  struct Case {
    std::string line;
    bool contentLength;
    int length;
    bool connection;
    bool close;
  };
  const Case cases[] = {
      {"Content-Length: 42", true, 42, false, false},
      {"content-length: 42", true, 42, false, false},
      {"CONTENT-LENGTH: 42", true, 42, false, false},
      {"Content-Length:42", true, 2, false, false},  // the character after the colon is always skipped
      {"Content-Length:", true, 0, false, false},
      {"Content-Length", false, 0, false, false},
      {"Connection: close", false, 0, true, true},
      {"CONNECTION: Close", false, 0, true, true},
      {"Connection: keep-alive", false, 0, true, false},
      {"Connection:close", false, 0, true, false},
      {"Connection: clo", false, 0, true, false},
      {"Connectio", false, 0, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsContentLengthHeader(c.line), c.contentLength) << c.line;
    // The number is read only from lines that passed the name test, because GetContentLength
    // counts 16 characters in without looking at the name. For "Content-Length:42" that leaves
    // just "2".
    if (c.contentLength) {
      EXPECT_EQ(GetContentLength(c.line), c.length) << c.line;
    }
    EXPECT_EQ(IsConnectionHeader(c.line), c.connection) << c.line;
    EXPECT_EQ(IsConnectionClose(c.line), c.close) << c.line;
  }
}

// Covers the count, exact names and missing tags. A count of 0 acts like 1, and a count beyond the
// last match gives an empty string.
TEST(HttpXmlTextTest, GetXmlElementFindsTheNthExactOpeningTag) {
  const std::string one = "<Response><ReturnCode>0</ReturnCode></Response>";
  EXPECT_EQ(GetXmlElement(one, "ReturnCode", 1), "0");
  EXPECT_EQ(GetXmlElement(one, "ReturnCode", 0), "0");
  EXPECT_EQ(GetXmlElement(one, "ReturnCode", 2), "");
  EXPECT_EQ(GetXmlElement(one, "returncode", 1), "");
  // The search text is "<ReturnCode>" with its bracket, so an opening tag that carries an
  // attribute is not found.
  EXPECT_EQ(GetXmlElement("<ReturnCode a=\"1\">0</ReturnCode>", "ReturnCode", 1), "");
  EXPECT_EQ(GetXmlElement("<A>no end", "A", 1), "");
  EXPECT_EQ(GetXmlElement("<A></A>", "A", 1), "");

  // The inner spaces and the "&amp;" come back unchanged: element text is neither trimmed nor
  // decoded, unlike attribute values, which are trimmed.
  const std::string list = "<URL> a </URL><URL>b&amp;c</URL><URL>c</URL>";
  EXPECT_EQ(GetXmlElement(list, "URL", 1), " a ");
  EXPECT_EQ(GetXmlElement(list, "URL", 2), "b&amp;c");
  EXPECT_EQ(GetXmlElement(list, "URL", 3), "c");
  EXPECT_EQ(GetXmlElement(list, "URL", 4), "");
  // An opening tag at the very end: nothing after it to search.
  EXPECT_EQ(GetXmlElement("<X>", "X", 2), "");
}

// The value ends at the same kind of quote that opened it, so the other kind may stand inside. The
// name must be followed directly by "=", and an attribute behind the element's closing tag is out
// of reach.
TEST(HttpXmlTextTest, GetXmlAttributeReadsTheQuotedValueInsideTheElement) {
  struct Case {
    std::string xml;
    std::string element;
    std::string attribute;
    std::string expected;
  };
  const Case cases[] = {
      {"<Status StatusCode=\"OK\"/>", "Status", "StatusCode", "OK"},
      {"<Status StatusCode=\"OK\">text</Status>", "Status", "StatusCode", "OK"},
      {"<Status StatusCode=OK/>", "Status", "StatusCode", ""},
      {"<Status StatusCode=OK Other=\"x\"/>", "Status", "StatusCode", "x"},
      {"<Status StatusCode='say \"hi\"'/>", "Status", "StatusCode", "say \"hi\""},
      {"<Status StatusCode=\"it's\"/>", "Status", "StatusCode", "it's"},
      {"<Status StatusCode=\"  OK \t\"/>", "Status", "StatusCode", "OK"},
      {"<Status StatusCode =\"OK\"/>", "Status", "StatusCode", ""},
      {"<Status statuscode=\"OK\"/>", "Status", "StatusCode", ""},
      {"<StatusX StatusCode=\"OK\"/>", "Status", "StatusCode", "OK"},  // a longer name matches too
      {"<Status StatusCode=\"OK\">", "Status", "StatusCode", ""},  // no closing mark
      {"<Other StatusCode=\"OK\"/>", "Status", "StatusCode", ""},
      {"<Status StatusCode=\"OK", "Status", "StatusCode", ""},
      {"<Status StatusCode=\"unclosed/>", "Status", "StatusCode", "unclosed"},  // up to the segment's end
      {"<Status></Status><X StatusCode=\"OK\"/>", "Status", "StatusCode", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(GetXmlAttribute(c.xml, c.element, c.attribute), c.expected) << c.xml;
}

}  // namespace
