/*
 * Assembles host messages by appending FS-ended fields to a HostFields and wrapping the finished
 * run in a frame or tagged segment, whose length can be worked out only once all fields are in.
 */
#include "transaction/host_message_fields.h"

#include "foundation/control_chars.h"
#include "foundation/text_helpers.h"

namespace {

std::string ThreeDigits(size_t value) { return FormatText("%03d", static_cast<int>(value)); }

}  // namespace

HostFields& HostFields::Add(std::string_view field) {
  text_.append(field);
  text_.push_back(kFs);
  return *this;
}

HostFields& HostFields::AddEmpty(int count) {
  text_.append(static_cast<size_t>(count), kFs);
  return *this;
}

std::string FrameHostMessage(std::string_view type, std::string_view version,
                             const HostFields& body, bool zeroOutsideLength) {
  HostFields head;
  head.Add("ATL105").Add(type).Add(version);
  head.Add(ZeroPad(static_cast<int>(body.Text().size()) + 8, 3));
  if (zeroOutsideLength) head.Add("0");
  return head.Text() + body.Text();
}

std::string TaggedSegment(std::string_view tag, const HostFields& fields) {
  std::string segment(tag);
  segment.push_back(kFs);
  const size_t lengthAt = segment.size();
  segment.append("xxx");
  segment.push_back(kFs);
  segment.append(fields.Text());
  // The "xxx" already takes up the three places, so the size is final before the digits go in: tag
  // "111" with the one field "AB" gives 3 + 1 + 3 + 1 + 3 = 11, written "011".
  segment.replace(lengthAt, 3, ThreeDigits(segment.size()));
  return segment;
}

std::string SubField(std::string_view subTag, std::string_view value) {
  return std::string(subTag) + ThreeDigits(value.size()) + std::string(value);
}
