// The control characters that frame the texts exchanged with the clients, the management
// service and the processor host. Global names: a file that includes this header spells none of
// them itself.
#pragma once

inline constexpr char kStx = 0x02;  // starts the body of a client frame
inline constexpr char kEtx = 0x03;  // ends a client request or reply
inline constexpr char kDc1 = 0x11;  // opens a key block
inline constexpr char kDc2 = 0x12;  // closes a key block
inline constexpr char kFs = 0x1C;   // separates fields, items and records
inline constexpr char kRs = 0x1E;   // opens a login challenge
inline constexpr char kUs = 0x1F;   // closes a login challenge
