/*
 * Reads requests and builds replies by plain string search and joining, without an XML parser. A
 * reply grows from the inside out: a content function makes the inner element, ReplyDocument wraps
 * it with the status, and HttpReply puts the headers in front. For a request, HeaderNumber finds
 * the body length, and XmlElement followed by Unescape recovers the payload bytes.
 */
#include "standins/transport_service/service_texts.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace transportservice {

namespace {

std::string Lower(std::string text) {
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

const char* ReasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Error";
  }
}

}  // namespace

long HeaderNumber(const std::string& head, const std::string& name) {
  const std::string lower = Lower(head);
  // The leading LF ties the name to the start of a line, so "X-Content-Length:" does not match
  // "content-length". Lower keeps the length, so the position also holds in head.
  const size_t at = lower.find("\n" + Lower(name) + ":");
  if (at == std::string::npos) return -1;
  // The 2 skips the LF and the colon; strtol skips the blank, so "Content-Length: 42" gives 42.
  return std::strtol(head.c_str() + at + name.size() + 2, nullptr, 10);
}

std::string XmlElement(const std::string& xml, const std::string& name) {
  const std::string open = "<" + name + ">";
  const size_t start = xml.find(open);
  if (start == std::string::npos) return "";
  const size_t end = xml.find("</" + name + ">", start + open.size());
  return end == std::string::npos ? "" : xml.substr(start + open.size(), end - start - open.size());
}

std::string Escape(const std::string& bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    // isalnum depends on the locale; the second test keeps letters above ASCII out.
    if (std::isalnum(c) && c < 0x80) {
      text += static_cast<char>(c);
    } else {
      // Room for the bar, two hex digits and the terminator: byte 0x1c becomes "|1c".
      char hex[4];
      std::snprintf(hex, sizeof hex, "|%02x", c);
      text += hex;
    }
  }
  return text;
}

std::string Unescape(const std::string& text) {
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    // A bar without two hex digits after it is copied as it stands: "a|1cb" becomes three bytes,
    // while "|zz" stays unchanged.
    if (text[i] == '|' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      bytes += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

std::string DiscoveryContent(const std::vector<std::string>& urls) {
  std::string content = "\t<ServiceDiscoveryResponse>\r\n";
  for (const std::string& url : urls) content += "\t\t<ServiceProvider><URL>" + url + "</URL></ServiceProvider>\r\n";
  return content + "\t</ServiceDiscoveryResponse>\r\n";
}

std::string PingContent(int transactionTimeMs) {
  return "\t<PingResponse>\r\n\t\t<ServiceCost>\r\n\t\t\t<TransactionTimeMs>" + std::to_string(transactionTimeMs) +
         "</TransactionTimeMs>\r\n\t\t</ServiceCost>\r\n\t</PingResponse>\r\n";
}

std::string TransactionContent(long returnCode, const std::string& escapedPayload) {
  char code[16];
  // Pads to three digits: 5 becomes "005", and 205 stays "205".
  std::snprintf(code, sizeof code, "%03ld", returnCode);
  std::string content = "\t<TransactionResponse>\r\n\t\t<ReturnCode>" + std::string(code) + "</ReturnCode>\r\n";
  if (!escapedPayload.empty()) content += "\t\t<Payload>" + escapedPayload + "</Payload>\r\n";
  return content + "\t</TransactionResponse>\r\n";
}

std::string ReplyDocument(const std::string& statusWord, const std::string& content, size_t filler) {
  std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Response Version=\"3\">\r\n";
  document += "\t<Status StatusCode=\"" + statusWord + "\"></Status>\r\n";
  // Placed ahead of the content, so a client has to get through all of the filler before it finds
  // the answer.
  if (filler > 0) document += "\t<Filler>" + std::string(filler, 'x') + "</Filler>\r\n";
  return document + content + "</Response>\r\n";
}

std::string HttpReply(int status, const std::string& body, const ReplyShape& shape) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + ReasonPhrase(status) + "\r\n";
  head += "Content-Type: text/xml\r\nConnection: Keep-Alive\r\n";
  if (shape.withLength) {
    // Signed arithmetic, so the delta may be negative: a body of 100 bytes with delta -10
    // announces 90, while all 100 are still sent.
    head += "Content-Length: " + std::to_string(static_cast<long>(body.size()) + shape.lengthDelta) + "\r\n";
  }
  return head + "\r\n" + body;
}

}  // namespace transportservice
