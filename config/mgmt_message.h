// The management service's messages: one "Content-Length: n" header line, an empty line and
// the body, in both directions; the parameter request's body; the printable form of received
// bytes for failure texts. Stateless; safe to call from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A received message after ParseMgmtResponse.
class CMgmtResponse {
 public:
  virtual ~CMgmtResponse() = default;

  void Reset() {
    m_status = 0;
    m_body.clear();
  }

  int32_t m_status = 0;  // 200 once parsed
  std::string m_body;
};

// The items of the parameter request that come from the installation and the exchange.
struct MgmtRequestItems {
  std::string clientChallenge;  // "CC": upper-case hex
  std::string clientResponse;   // "CR": the answer to the service's challenge, upper-case hex
  std::string deviceId;         // "DEVID"
  std::string machineId;        // "MACHINE_ID"
  std::string timestamp;        // "SDT": UTC, 14 digits
};

// The nine "key=value" items of the request, each followed by FS.
std::string BuildParametersRequestBody(const MgmtRequestItems& items);

// False for a body shorter than 2 characters (framed left unchanged); else true and the framed
// message in framed.
bool FrameMgmtMessage(const std::string& body, std::string& framed);

// Whether the received bytes hold a whole message: its Content-Length reached after the empty
// line, or the empty line when no length is announced.
bool IsMgmtMessageComplete(const std::string& received);

// The header lines (LF-ended, CR dropped) before the first empty line and the body after it.
// Without an empty line the last unterminated line is a header line and the body is empty.
// Answers the number of header lines.
int SplitResponse(const std::string& received, std::vector<std::string>& headers, std::string& body);

// True, with status 200 and the body, when there is at least one header line and a non-empty
// body; false otherwise. The headers are not interpreted.
bool ParseMgmtResponse(const std::string& received, CMgmtResponse& response);

// Letters and digits kept, a blank as "+", every other byte as "%" and two lower-case hex digits.
std::string FormEncode(const std::string& text);
