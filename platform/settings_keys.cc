// The table of known installation settings. Append rows here; keys are "area.name".
// Shipped defaults make a fresh install work against the stand-ins; a production install
// replaces every secret default.
#include "platform/settings.h"

#include <string>

namespace {

const SettingKey kSettingKeys[] = {
    // key, shipped default, secret, description
    {"params.default_totals_password", "482705", true,
     "Value of merchant parameter 8 (TOTALS PASSWORD) in a default parameter set"},
    {"params.default_phone_number", "18005550100", false,
     "Value of merchant parameter 20 (AUTHORIZATION PHONE NUMBER, the processor's dial-in number) "
     "in a default parameter set"},
    // Session-key passwords (default values: replace in production). Each password is the
    // characters of the .text whose .mask character is not '1', every byte then raised by the even or
    // odd amount by its position (from 0), a byte that becomes 0 set to 1; its MD5 is the RC4 key.
    {"crypto.login_key1.text", "ohBQzKTQGYKYl6rpJjYCKOWZiavQlPh1iAzjQHzTCYa5TfgDlgcsNV3nLeLo", true,
     "Stored text of the login cipher 1 (POS login) password"},
    {"crypto.login_key1.mask", "000001010011010010001110000100111100000001100100000011000100", true,
     "Mask of the login cipher 1 (POS login) password: '1' drops the character at that position"},
    {"crypto.login_key2.text", "YL8PcPbtCQuxwmQOZqMgIlwaW4WC2pJIfK1K3yhBJSlmpwpZdmdG6jd62T8P", true,
     "Stored text of the login cipher 2 (POS login, kind \"M\") password"},
    {"crypto.login_key2.mask", "010001101100000010000000000100111001011000000100110010010101", true,
     "Mask of the login cipher 2 (POS login, kind \"M\") password: '1' drops the character at that position"},
    {"crypto.mgmt_key.text", "bvz5nbNZ9rLqSNHna0uatX8U9UgEzIO68cgN2p6qupYoeHMKtw3RKpaIVXdHw4f2oBSmok", true,
     "Stored text of the management-service cipher password"},
    {"crypto.mgmt_key.mask", "1110000000100100000001110000000010101111100010011001001100000101010000", true,
     "Mask of the management-service cipher password: '1' drops the character at that position"},
    {"crypto.password.even_amount", "1", true,
     "Amount added to each byte at an even position of a session-key password"},
    {"crypto.password.odd_amount", "5", true,
     "Amount added to each byte at an odd position of a session-key password"},
    // Reader base derivation keys (default values: replace with the keys injected into the readers).
    // Each key is the XOR of two 16-byte parts; a part is the hex text of the .text characters whose
    // .mask character is not '1'. A whole key may be set as part1 with part2 all zeros.
    {"reader.bdk_infinite.part1.text", "9EDpu1gA41447jlC3AMh6DCsF1D99z8El4BBDgDsBEB6N39U6jykDB2A38", true,
     "Stored text of part1 of the base derivation key for readers of kind \"InfiniteQrv\""},
    {"reader.bdk_infinite.part1.mask", "0001111001010110011100010001011110100101000010011111000000", true,
     "Mask of part1 of the base derivation key for readers of kind \"InfiniteQrv\": '1' drops the character"},
    {"reader.bdk_infinite.part2.text", "F969AEE2k07EOBMd7ID4V88dAAI6e21C9J38E7S3dCz0h99kR2q9AB960c9m", true,
     "Stored text of part2 of the base derivation key for readers of kind \"InfiniteQrv\""},
    {"reader.bdk_infinite.part2.mask", "011000001001101101001101001010000101001110101101111000100101", true,
     "Mask of part2 of the base derivation key for readers of kind \"InfiniteQrv\": '1' drops the character"},
    {"reader.bdk_other.part1.text", "D5MA4r2B27g01Fc3mk5nmCd57E87gi003585SrtE4s5F2T554C9taD9FD2", true,
     "Stored text of part1 of the base derivation key for every other reader kind"},
    {"reader.bdk_other.part1.mask", "0010010110110010111110110000110001001110110001010001100000", true,
     "Mask of part1 of the base derivation key for every other reader kind: '1' drops the character"},
    {"reader.bdk_other.part2.text", "kAFcQsaE45CvH071f494f4B6uBJ5ve2SlFO2B9741C6MCEP4CDM3F3D1J4FW", true,
     "Stored text of part2 of the base derivation key for every other reader kind"},
    {"reader.bdk_other.part2.mask", "100111100001100110001010101011011110001000110110001000101001", true,
     "Mask of part2 of the base derivation key for every other reader kind: '1' drops the character"},

    // TLS connections (secure transport and management service).
    {"tls.trust_store", "/etc/ssl/certs/ca-certificates.crt", false,
     "File of trusted CA certificates (PEM) that server certificates must chain to"},

    // Secure transport (host link). The shipped host names are placeholders to replace.
    {"transport.port", "443", false, "TCP port of the secure transport service's hosts"},
    {"transport.builtin_host1", "transport-host-1.invalid", false,
     "Built-in transport host 1, used when no discovery is made at start (parameter 14 \"Y\")"},
    {"transport.builtin_host2", "transport-host-2.invalid", false,
     "Built-in transport host 2, used when no discovery is made at start (parameter 14 \"Y\")"},

    // Management service. The shipped host names are placeholders to replace.
    {"mgmt.primary_host", "mgmt-primary.invalid", false, "Host name of the management service"},
    {"mgmt.secondary_host", "mgmt-secondary.invalid", false,
     "Host name of the management service tried when the primary fails"},
    {"mgmt.port", "443", false, "TCP port of the management service"},

    // Reversal journal.
    {"journal.key", "", true,
     "Journal key (32 hex digits) of earlier versions; taken over once into the journal's own key file"},

    // Serial line (dial backup). Ports above 8 map onto /dev/ttyS<N-1>.
    {"serial.com1", "/dev/ttyS0", false,
     "Device of COM port 1: a terminal device (a USB modem is /dev/ttyUSB0 or the like), or sim:<socket> for the simulated line"},
    {"serial.com2", "/dev/ttyS1", false,
     "Device of COM port 2: a terminal device (a USB modem is /dev/ttyUSB0 or the like), or sim:<socket> for the simulated line"},
    {"serial.com3", "/dev/ttyS2", false,
     "Device of COM port 3: a terminal device (a USB modem is /dev/ttyUSB0 or the like), or sim:<socket> for the simulated line"},
    {"serial.com4", "/dev/ttyS3", false,
     "Device of COM port 4: a terminal device (a USB modem is /dev/ttyUSB0 or the like), or sim:<socket> for the simulated line"},
    {"serial.com5", "/dev/ttyS4", false,
     "Device of COM port 5: a terminal device (a USB modem is /dev/ttyUSB0 or the like), or sim:<socket> for the simulated line"},
    {"serial.com6", "/dev/ttyS5", false,
     "Device of COM port 6: a terminal device (a USB modem is /dev/ttyUSB0 or the like), or sim:<socket> for the simulated line"},
    {"serial.com7", "/dev/ttyS6", false,
     "Device of COM port 7: a terminal device (a USB modem is /dev/ttyUSB0 or the like), or sim:<socket> for the simulated line"},
    {"serial.com8", "/dev/ttyS7", false,
     "Device of COM port 8: a terminal device (a USB modem is /dev/ttyUSB0 or the like), or sim:<socket> for the simulated line"},

    // Application.
};

// The settings whose value is a TCP port.
const char* const kPortSettings[] = {"transport.port", "mgmt.port"};

}  // namespace

std::span<const SettingKey> KnownSettings() { return kSettingKeys; }

bool IsPortSetting(const std::string& key) {
  for (const char* port : kPortSettings) {
    if (key == port) return true;
  }
  return false;
}
