// The CmdResponse element that every client reply carries, and the reply frame.
// A CCmdResponse is local to one call; BuildReplyFrame is stateless and safe from any thread.
#pragma once

#include <string>

// Head and end of every RStream document.
extern const char kRStreamHead[];
extern const char kRStreamEnd[];

class CCmdResponse {
 public:
  CCmdResponse();
  virtual ~CCmdResponse();

  // Stores the code as six digits, the status word of the letter ("A" Approved, "D" Declined,
  // "S" Success, any other Error), the text and the trace; returns the whole RStream document.
  std::string Build(int code, const std::string& statusLetter, const std::string& text,
                    const std::string& trace);
  // The same, returning only the embedded CmdResponse element.
  std::string BuildFragment(int code, const std::string& statusLetter, const std::string& text,
                            const std::string& trace);

  const std::string& GetReturnCode() const { return m_ReturnCode; }
  const std::string& GetCmdStatus() const { return m_CmdStatus; }
  const std::string& GetTextResponse() const { return m_TextResponse; }
  const std::string& GetUserTraceData() const { return m_UserTraceData; }

  std::string ResponseOrigin;  // "Processor" for replies that come from a host exchange

 private:
  std::string m_ReturnCode;
  std::string m_CmdStatus;
  std::string m_TextResponse;
  std::string m_UserTraceData;
};

// One element line: the tabs, the tag, the value unescaped, the closing tag, CR LF.
std::string ElementLine(int tabs, const char* tag, const std::string& value);

// FS, body marker ("2" enciphered hex, "0" clear XML), "00", STX, body, ETX.
std::string BuildReplyFrame(const std::string& body, bool enciphered);
