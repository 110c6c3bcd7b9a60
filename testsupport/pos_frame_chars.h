// The control characters of the POS link as a client writes them: its own copy, so that the
// tests do not take the server's word for the framing.
#pragma once

namespace testsupport {

constexpr char kPosFs = 0x1C;
constexpr char kPosStx = 0x02;
constexpr char kPosEtx = 0x03;
constexpr char kPosDc1 = 0x11;
constexpr char kPosDc2 = 0x12;
constexpr char kPosRs = 0x1E;
constexpr char kPosUs = 0x1F;

}  // namespace testsupport
