// What the management-service stand-in does: its parameter values and the fault it plays.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "testsupport/test_certificates.h"

namespace mgmtservice {

enum class Fault {
  kNone,
  kWrongAnswer,      // record "500" answers the client's challenge wrongly
  kNoAnswer,         // no record "500"
  kRefuse,           // record "510" with the fault's text
  kMissing,          // the record of parameter N left out
  kDouble,           // the record of parameter N sent again under the key "0N"
  kBadValue,         // parameter N with a value that fails its format
  kOversize,         // the reply padded to N bytes (1 MB when no N)
  kSilentChallenge,  // nothing sent for the silence, instead of the challenge
  kSilentReply,      // nothing sent for the silence, instead of the reply
  kCutReply,         // half the reply sent, then the connection closed without a close-notify
  kWrongLength,      // the reply announced as N bytes
  kBinaryReply,      // a reply body of binary bytes
  kNoBlankLine,      // the reply's header line not followed by the empty line
  kEmptyChallenge,   // a challenge message with an empty body
  kEmptyReply,       // a reply message with an empty body
};

// How the primary host behaves when a secondary address is served.
enum class Primary {
  kRefuse,  // nothing listens: the connection is refused
  kClose,   // accepts and closes at once, before any handshake
  kSilent,  // accepts and says nothing until the client gives up
};

struct ServiceOptions {
  // The server certificate; the program makes one (and its CA) in certFolder when none is given.
  testsupport::CertFiles cert;
  std::string certFolder;
  // When set, the service listens on 127.0.0.1 as the secondary host and the primary host
  // (this address, same port) plays the primary's behaviour.
  std::string primaryAddress;
  Primary primary = Primary::kRefuse;
  // The challenge text to send; random 16 bytes as hex when empty.
  std::string challenge;
  // Parameter values by number, over the stand-in's own set.
  std::map<int, std::string> values;
  Fault fault = Fault::kNone;
  int faultNumber = -1;    // the N of the fault, -1 when none was given
  std::string faultText;   // the text of a refusal
  int faultConnections = -1;  // the fault plays on this many first connections; -1: on all
  uint32_t silenceMs = 15000;
  uint16_t port = 0;  // 0: a free one
};

// Reads "--param N=VALUE", "--params FILE" (one N=VALUE a line, '#' comments), "--fault NAME[=ARG]",
// "--challenge TEXT", "--primary ADDRESS", "--primary-mode refuse|close|silent",
// "--fault-connections N", "--silence MS", "--port N", "--cert FILE", "--key FILE", "--cert-dir DIR". False with the reason in error.
bool ParseServiceArgs(int argc, char** argv, ServiceOptions& options, std::string& error);

}  // namespace mgmtservice
