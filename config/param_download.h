// The parser of a parameter set downloaded from the management service: checks every record
// against the local definition of the 28 parameters before anything is stored. One object per
// reply; used by one thread.
#pragma once

#include <string>

#include "config/param_table.h"

class CParamDownload {
 public:
  CParamDownload() = default;
  virtual ~CParamDownload() = default;

  // FS-ended records "key=f1|type|min|max|value". True with the 28 new records in the output
  // table; false with the output table empty and the reason in the error text (or, when the
  // service reported an error in record "510", with that in the service error).
  bool Parse(const std::string& body, CParamTable& output);

  // Field 5 of record "500": the service's answer to the client's challenge.
  const std::string& GetChallengeAnswer() const { return m_challengeAnswer; }
  // Field 5 of record "510".
  const std::string& GetServiceError() const { return m_serviceError; }
  const std::string& GetErrorText() const { return m_errorText; }

 private:
  bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));

  std::string m_challengeAnswer;
  std::string m_serviceError;
  std::string m_errorText;
};
