// Building blocks of the processor host messages: FS-terminated fields, the frame with its
// length field, tagged segments with their patched length, sub-fields and the fixed descriptor.
// Internal to the host request builders. Stateless; safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

// Every segment "111" ends with this sub-field (sub-tag "010", length "030").
constexpr std::string_view kHostFixedDescriptor = "0100300000000000000000000000MXW214  ";

// A run of fields, each followed by FS.
class HostFields {
 public:
  HostFields& Add(std::string_view field);
  HostFields& AddEmpty(int count = 1);
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

// "ATL105" FS type FS version FS L FS, then "0" FS when zeroOutsideLength (batch), then the body.
// L is the body's length plus 8, three digits.
std::string FrameHostMessage(std::string_view type, std::string_view version,
                             const HostFields& body, bool zeroOutsideLength = false);

// tag FS length FS fields; the length covers the whole segment, tag to last FS, as "%03d".
std::string TaggedSegment(std::string_view tag, const HostFields& fields);

// Sub-field of a segment "111": sub-tag, the value's length as "%03d", the value; no FS.
std::string SubField(std::string_view subTag, std::string_view value);
