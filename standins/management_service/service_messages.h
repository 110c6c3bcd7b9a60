// The management service's side of the exchange: its challenge, the client's request items, the
// parameter reply with the chosen fault, and the "Content-Length" framing, written from the
// service's side independently of the server's code. Safe to call from any thread.
#pragma once

#include <map>
#include <string>

#include "standins/management_service/service_options.h"

namespace mgmtservice {

// 16 random bytes as upper-case hex.
std::string MakeChallenge();

// The answer the cipher gives to a hex challenge: the bytes enciphered with the management
// cipher, as upper-case hex. "" for a text that is not whole hex (either case).
std::string AnswerChallenge(const std::string& challengeHex);

// The "key=value" items of an FS-separated request.
std::map<std::string, std::string> ParseRequestItems(const std::string& body);

// The parameter values the service hands out: its own set with the options' values over it, in
// number order.
std::map<int, std::string> ParameterValues(const ServiceOptions& options);

// The reply body: the 28 records, record "500" answering the client's challenge and, when the
// service refuses (the fault, or a wrong response to its own challenge), record "510". The
// record faults of the options are applied here.
std::string BuildReplyBody(const ServiceOptions& options, const std::string& clientChallenge,
                           bool responseAccepted);

// "Content-Length: n", an empty line, the body.
std::string FrameServiceMessage(const std::string& body);

// Takes one whole framed message from the front of the buffer into body; false while the
// buffer holds no whole message.
bool TakeServiceMessage(std::string& buffer, std::string& body);

}  // namespace mgmtservice
