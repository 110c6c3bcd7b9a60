// The merchant parameter set: the 28 numbered parameters, their defaults, their stored text
// form "3;" + each value + ";", and a printable listing. A plain value; never shared between
// threads (the store hands out copies).
#pragma once

#include <string>

#include "config/param_record.h"
#include "config/param_table.h"

// Parameter numbers.
enum ParamNumber : int32_t {
  PARAM_NUMPARMS = 0,
  PARAM_MERCHANT_ID = 1,
  PARAM_TERMINAL_ID = 2,
  PARAM_DATAWIRE_ID = 3,
  PARAM_AQUIRE_DID = 4,
  PARAM_MERCHANT_CATEGORY = 5,  // 0 retail, 1 restaurant
  PARAM_PRIMARY_URL = 6,
  PARAM_SECONDARY_URL = 7,
  PARAM_TOTALS_PASSWORD = 8,
  PARAM_TERMINAL_CAPABILITY_MODE = 9,
  PARAM_LOCAL_DUPLICATE_CHECK = 10,
  PARAM_TOKEN_TYPE_ID = 11,
  PARAM_USE_CLIENT_SERVER_PASSWORD = 12,
  PARAM_CLIENT_SERVER_PASSWORD = 13,
  PARAM_NO_HOST_ON_STARTUP = 14,
  PARAM_VERIFY_SSL_CERTIFICATE = 15,
  PARAM_TRAY_WHEN_MINIMIZED = 16,
  PARAM_TRANSPORT_METHOD = 17,  // 0 Internet only, 1 Internet with dial backup, 2 dial only
  PARAM_MODEM_COM_PORT = 18,
  PARAM_DIAL_PREFIX = 19,
  PARAM_AUTHORIZATION_PHONE = 20,
  PARAM_IP_CONNECT_TIMEOUT = 21,
  PARAM_MULTIPLE_MERCHANT_IDS = 22,
  PARAM_ADDITIONAL_MERCHANT_IDS = 23,
  PARAM_PARTNER_NAME = 24,
  PARAM_NUMBER_OF_LANES = 25,
  PARAM_LANE_SPECIAL = 26,
  PARAM_LANE_IDS = 27,
};

class CParamSet {
 public:
  // Empty table, version "3"; call ResetToDefaults for a usable set.
  CParamSet();
  virtual ~CParamSet() = default;

  // Version "3" and exactly the 28 default records. Always true.
  bool ResetToDefaults();

  CParamTable GetTable() const { return m_table; }
  bool SetTable(const CParamTable& table);
  std::string GetVersion() const { return m_version; }

  // "3;" then the value and ";" of each parameter present, in number order.
  std::string ToString() const;
  // Resets to the defaults first, always; then false for a text whose first field is not the
  // version, else each valid value replaces its default and the answer is true.
  bool FromString(const std::string& text);
  // The listing for the start-up log, the two passwords (8 and 13) masked.
  std::string Dump() const;

 private:
  CParamTable m_table;
  std::string m_version;
};
