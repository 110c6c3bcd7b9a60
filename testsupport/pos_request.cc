/*
 * Keeps the items of a request as texts in order and turns them into a frame. Payload joins them,
 * Frame enciphers the result and AssembleRequestFrame sets the parts between the control
 * characters. The clear payload and the user trace are handed to RecordSentItems on the way.
 * Nothing is escaped or validated, so tests can build malformed requests as well.
 */
#include "testsupport/pos_request.h"

#include <algorithm>

#include "testsupport/log_archive.h"

namespace testsupport {
namespace {

// The '=' must follow the key directly, so "Amount" matches neither "AmountX=1" nor a raw item
// without '='.
bool HasKey(const std::string& item, const std::string& key) {
  return item.size() > key.size() && item.compare(0, key.size(), key) == 0 &&
         item[key.size()] == '=';
}

}  // namespace

PosRequest::PosRequest(std::initializer_list<std::pair<std::string, std::string>> items) {
  for (const auto& [key, value] : items) Append(key, value);
}

PosRequest& PosRequest::Set(const std::string& key, const std::string& value) {
  auto it = std::find_if(items_.begin(), items_.end(),
                         [&](const std::string& item) { return HasKey(item, key); });
  // A replaced item keeps its place in the order, and later duplicates stay as they are.
  if (it == items_.end()) return Append(key, value);
  *it = key + "=" + value;
  return *this;
}

PosRequest& PosRequest::Remove(const std::string& key) {
  std::erase_if(items_, [&](const std::string& item) { return HasKey(item, key); });
  return *this;
}

PosRequest& PosRequest::Append(const std::string& key, const std::string& value) {
  return AppendRaw(key + "=" + value);
}

PosRequest& PosRequest::AppendRaw(const std::string& item) {
  items_.push_back(item);
  return *this;
}

std::string PosRequest::Payload() const {
  std::string payload;
  for (size_t i = 0; i < items_.size(); ++i) {
    if (i > 0) payload.push_back(kPosFs);
    payload += items_[i];
  }
  RecordSentItems(payload);
  return payload;
}

std::string PosRequest::Frame(const PosCipher& cipher, const std::string& userTrace,
                              char mode) const {
  // Payload and key blob must come from the same cipher, or the receiver would unwrap the wrong
  // key.
  return AssembleRequestFrame(userTrace, mode, ToHex(cipher.Encipher(Payload())),
                              cipher.KeyBlobHex());
}

std::string AssembleRequestFrame(const std::string& userTrace, char mode,
                                 const std::string& payloadHex, const std::string& keyBlobHex) {
  RecordSentItems(userTrace);  // a trace can carry card items too
  std::string frame = userTrace;
  frame.push_back(kPosFs);
  frame.push_back(mode);
  frame += "00";
  frame.push_back(kPosStx);
  frame += payloadHex;
  frame.push_back(kPosDc1);
  frame += keyBlobHex;
  frame.push_back(kPosDc2);
  return frame;
}

}  // namespace testsupport
