// The texts of the transport service stand-in: reading the client's requests and writing the
// service's replies. Written from the protocol, not from the server's code, so that the tests
// do not take the server's word. Stateless: safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace transportservice {

// The number after "name:" in the header lines (name in any case); -1 when absent.
long HeaderNumber(const std::string& head, const std::string& name);
// The text between the first <name> and the next </name>; "" when either is missing.
std::string XmlElement(const std::string& xml, const std::string& name);

// The payload escaping of the protocol: letters and digits as they are, every other byte "|xx".
std::string Escape(const std::string& bytes);
std::string Unescape(const std::string& text);

// The element contents of the three replies.
std::string DiscoveryContent(const std::vector<std::string>& urls);
std::string PingContent(int transactionTimeMs);
// ReturnCode, and the Payload element when the escaped payload is not empty.
std::string TransactionContent(long returnCode, const std::string& escapedPayload);
// The whole XML reply: the Status element with the word, then the content, after a filler
// element of that many bytes when asked for.
std::string ReplyDocument(const std::string& statusWord, const std::string& content, size_t filler);

struct ReplyShape {
  bool withLength = true;  // a Content-Length header
  long lengthDelta = 0;    // added to the true length in that header
  size_t filler = 0;       // bytes of filler in the document
};
std::string HttpReply(int status, const std::string& body, const ReplyShape& shape);

}  // namespace transportservice
