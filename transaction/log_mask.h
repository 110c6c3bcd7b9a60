// Card, account and identity data in the logged copies of requests and replies: every value of
// a masked key (card, PIN, token and check keys) is masked, up to the next FS.
// Stateless; safe to call from any thread.
#pragma once

#include <string>

// The request text as the log may show it.
std::string MaskRequestForLog(const std::string& requestText);

// A reply frame or document as the log may show it: its UserTraceData, the client's own text
// that may hold card items too, masked like a request.
std::string MaskTraceForLog(const std::string& frame);
