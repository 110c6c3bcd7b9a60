// The requests a user gives the pos_client program, and the printing of its replies.
#pragma once

#include <string>
#include <vector>

#include "testsupport/pos_reply.h"
#include "testsupport/pos_request.h"

namespace posclient {

// Key=Value items from the command line; a lone "+" starts the next request.
std::vector<testsupport::PosRequest> RequestsFromArguments(const std::vector<std::string>& items);

// Key=Value items from a file, one per line; a blank line starts the next request and lines
// starting with '#' are skipped. False with the reason when the file cannot be read.
bool RequestsFromFile(const std::string& path, std::vector<testsupport::PosRequest>& requests,
                      std::string& error);

// The interim reply that says a request was queued; its final reply follows.
bool IsQueuedReply(const testsupport::PosReply& reply);

// A reply as lines of "path = value", control characters shown as <XX>.
std::string FormatReply(const testsupport::PosReply& reply);

}  // namespace posclient
