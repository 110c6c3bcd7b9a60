// POS-side request builder: the Key=Value items of a request, joined with FS, enciphered with a
// PosCipher and framed as a POS client sends them. Written from the client's side of the link,
// without the server's code.
//
// Frame: user trace data, FS, mode letter, "00", STX, hex of the enciphered payload, DC1, hex of
// the key blob, DC2. The link adds the ETX that ends a request (kPosEtx).
//
// A PosRequest is a plain value; not for concurrent use.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/pos_cipher.h"
#include "testsupport/pos_frame_chars.h"

namespace testsupport {

class PosRequest {
 public:
  PosRequest() = default;
  PosRequest(std::initializer_list<std::pair<std::string, std::string>> items);

  // Replaces the value of the first item with this key, or appends the item.
  PosRequest& Set(const std::string& key, const std::string& value);
  // Removes every item with this key.
  PosRequest& Remove(const std::string& key);
  // Appends an item even when the key is already there.
  PosRequest& Append(const std::string& key, const std::string& value);
  // Appends an item exactly as given (for instance one without "=").
  PosRequest& AppendRaw(const std::string& item);

  // The clear payload: the items joined with FS.
  std::string Payload() const;

  // The whole frame, payload enciphered with the cipher's session key.
  std::string Frame(const PosCipher& cipher, const std::string& userTrace = "",
                    char mode = '2') const;

 private:
  // Items as "Key=Value" texts, in order.
  std::vector<std::string> items_;
};

// Assembles a frame from its parts as they stand: userTrace FS mode "00" STX payloadHex DC1
// keyBlobHex DC2. For frames a well-behaved client would not send.
std::string AssembleRequestFrame(const std::string& userTrace, char mode,
                                 const std::string& payloadHex, const std::string& keyBlobHex);

}  // namespace testsupport
