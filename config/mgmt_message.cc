/*
 * Builds and frames the outgoing request, and recognises and takes apart what comes back. A
 * request goes from BuildParametersRequestBody through FrameMgmtMessage; received bytes are tested
 * by IsMgmtMessageComplete and read by ParseMgmtResponse, which relies on SplitResponse. Both
 * reading paths use WalkLines, so they agree on where a line ends.
 */
#include "config/mgmt_message.h"

#include <functional>

#include "foundation/control_chars.h"
#include "foundation/http_xml_text.h"
#include "foundation/text_helpers.h"
#include "foundation/vocabulary.h"

namespace {

// An empty value still gives its key, "=" and FS, so the number of items stays fixed. Values are
// not escaped and must hold no FS themselves.
void AddItem(std::string& body, const char* key, const std::string& value) {
  body += key;
  body += '=';
  body += value;
  body += kFs;
}

// Calls visit with each LF-ended line (CR dropped) and the position after its LF until visit
// answers false. Answers the unterminated rest.
std::string WalkLines(const std::string& text,
                      const std::function<bool(const std::string& line, std::size_t next)>& visit) {
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') continue;
    if (c != '\n') {
      line += c;
      continue;
    }
    // The position counts in the original text, dropped CRs included, so a caller can cut the body
    // there with its own CRs intact.
    if (!visit(line, i + 1)) return "";
    line.clear();
  }
  return line;
}

}  // namespace

std::string BuildParametersRequestBody(const MgmtRequestItems& items) {
  const std::string& version = PRODUCT_VERSION_TEXT;
  std::string body;
  AddItem(body, "REQ", "TOVA_PARAMETERS");
  // The last four characters of the version text; substr throws if there are fewer.
  AddItem(body, "AVER", version.substr(version.size() - 4));
  AddItem(body, "CC", items.clientChallenge);
  AddItem(body, "CR", items.clientResponse);
  AddItem(body, "DEVID", items.deviceId);
  AddItem(body, "MACHINE_ID", items.machineId);
  AddItem(body, "PVER", "3");
  AddItem(body, "PHVER", "1");
  AddItem(body, "SDT", items.timestamp);
  return body;
}

bool FrameMgmtMessage(const std::string& body, std::string& framed) {
  if (body.size() < 2) return false;
  framed = FormatText("Content-Length: %d\r\n", static_cast<int>(body.size())) + "\r\n" + body;
  return true;
}

bool IsMgmtMessageComplete(const std::string& received) {
  int announced = 0;
  bool complete = false;
  WalkLines(received, [&](const std::string& line, std::size_t next) {
    if (!line.empty()) {
      if (IsContentLengthHeader(line)) announced = GetContentLength(line);
      return true;
    }
    // Without a length the first empty line ends the message. With one, the bytes after this empty
    // line must match it exactly; otherwise the walk goes on into the body.
    complete = announced == 0 ||
               (announced > 0 && received.size() - next == static_cast<std::size_t>(announced));
    return !complete;
  });
  return complete;
}

int SplitResponse(const std::string& received, std::vector<std::string>& headers, std::string& body) {
  headers.clear();
  body.clear();
  bool ended = false;
  const std::string last = WalkLines(received, [&](const std::string& line, std::size_t next) {
    if (line.empty()) {
      body = received.substr(next);
      ended = true;
      return false;
    }
    headers.push_back(line);
    return true;
  });
  if (!ended && !last.empty()) headers.push_back(last);
  return static_cast<int>(headers.size());
}

bool ParseMgmtResponse(const std::string& received, CMgmtResponse& response) {
  // Reset comes first so that a failed parse leaves status 0 and no body from an earlier reply.
  response.Reset();
  std::vector<std::string> headers;
  std::string body;
  if (SplitResponse(received, headers, body) < 1 || body.empty()) return false;
  response.m_status = 200;
  response.m_body = body;
  return true;
}

std::string FormEncode(const std::string& text) {
  std::string encoded;
  for (char c : text) {
    // Unsigned, so that byte 0xff prints as %ff and is not sign-extended to eight digits.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')) {
      encoded += c;
    } else if (byte == ' ') {
      encoded += '+';
    } else {
      encoded += FormatText("%%%02x", byte);
    }
  }
  return encoded;
}
