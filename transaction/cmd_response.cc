/*
 * Builds the CmdResponse element, the RStream document around it and the frame that carries a
 * reply. Build wraps the text of BuildFragment in the document head and end, and BuildReplyFrame
 * then adds the control characters and the marker. BuildFragment stores its arguments before it
 * formats them, so the getters report the last reply built.
 */
#include "transaction/cmd_response.h"

#include "foundation/control_chars.h"
#include "foundation/text_helpers.h"

const char kRStreamHead[] = "<?xml version=\"1.0\"?>\r\n<RStream>\r\n";
const char kRStreamEnd[] = "</RStream>\r\n";

namespace {

// The whole string must match, so "a", "AD" and an empty string all give Error.
const char* StatusWord(const std::string& letter) {
  if (letter == "A") return "Approved";
  if (letter == "D") return "Declined";
  if (letter == "S") return "Success";
  return "Error";
}

std::string Line(const char* tag, const std::string& value) { return ElementLine(2, tag, value); }

}  // namespace

// Values go in as they are: the clients expect them unescaped.
std::string ElementLine(int tabs, const char* tag, const std::string& value) {
  return std::string(tabs, '\t') + "<" + tag + ">" + value + "</" + tag + ">\r\n";
}

CCmdResponse::CCmdResponse()
    : ResponseOrigin("Server"), m_ReturnCode("999999"), m_CmdStatus("Error"), m_TextResponse("Unknown Error") {}

CCmdResponse::~CCmdResponse() = default;

std::string CCmdResponse::BuildFragment(int code, const std::string& statusLetter, const std::string& text,
                                        const std::string& trace) {
  // Pads with zeros to six digits, 2003 to "002003"; a longer number is not cut.
  m_ReturnCode = FormatText("%06d", code);
  m_CmdStatus = StatusWord(statusLetter);
  m_TextResponse = text;
  m_UserTraceData = trace;
  return "\t<CmdResponse>\r\n" + Line("ResponseOrigin", ResponseOrigin) + Line("QrvXReturnCode", m_ReturnCode) +
         Line("CmdStatus", m_CmdStatus) + Line("TextResponse", m_TextResponse) +
         Line("UserTraceData", m_UserTraceData) + "\t</CmdResponse>\r\n";
}

std::string CCmdResponse::Build(int code, const std::string& statusLetter, const std::string& text,
                                const std::string& trace) {
  return kRStreamHead + BuildFragment(code, statusLetter, text, trace) + kRStreamEnd;
}

std::string BuildReplyFrame(const std::string& body, bool enciphered) {
  std::string frame(1, kFs);
  frame += enciphered ? '2' : '0';
  frame += "00";
  frame += kStx;
  frame += body;
  frame += kEtx;
  return frame;
}
