// POS-side reader of the server's replies, written from the client's side of the link on the
// C++ library alone (deciphering through pos_cipher.h), so that tests catch a server that only
// agrees with itself.
//
// A reply frame is FS, the body marker ("2" enciphered upper-case hex, "0" clear XML), "00",
// STX, the body, ETX. The body is an RStream document of one element per line, each line
// indented by one tab per level and ended by CR LF. The reader checks all of that strictly.
//
// Stateless; safe to call from any thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct PosReply {
  bool ok = false;          // frame, cipher and document all read
  std::string error;        // what was wrong when not ok
  bool enciphered = false;  // body marker "2"
  std::string document;     // the clear RStream document

  // Leaf elements in document order, each under its path below RStream
  // ("CmdResponse/CmdStatus", "TranResponse/Amount/Purchase").
  std::vector<std::pair<std::string, std::string>> elements;

  // Value of the first element with the path; "" when absent.
  std::string Value(const std::string& path) const;
  int Count(const std::string& path) const;
  bool Has(const std::string& path) const { return Count(path) > 0; }
  // The paths of the leaf elements in order (to check order and presence in one go).
  std::vector<std::string> Paths() const;
};

// sessionKey: the raw RC4 key the request was enciphered with; unused for a clear body.
PosReply ReadPosReply(const std::string& frame, const std::string& sessionKey);

}  // namespace testsupport
