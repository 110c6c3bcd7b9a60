// The secure transport service's HTTP reply, read as the transport client reads it: the header
// lines and Content-Length, the status, the Status word and ReturnCode, then the transaction
// payload, the discovered hosts and the ping time.
#include <cstddef>
#include <cstdint>

#include "foundation/http_xml_text.h"
#include "foundation/text_helpers.h"
#include "fuzz/fuzz_env.h"
#include "hostlink/transport_texts.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::SetUpServerFolder(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string reply = fuzz::Text(data, size);
  for (size_t start = 0, end; (end = reply.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = reply.substr(start, end - start);
    if (IsContentLengthHeader(line)) GetContentLength(line);
  }
  LeadingNumber(SafeMid(reply, 9, 3));
  GetXmlAttribute(reply, "Status", "StatusCode");
  LeadingNumber(GetXmlElement(reply, "ReturnCode", 1));
  UnescapeFromTransport(GetXmlElement(reply, "Payload", 1));
  DiscoveredHostNames(reply);
  LeadingNumber(GetXmlElement(reply, "TransactionTimeMs", 1));
  return 0;
}
