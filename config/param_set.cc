/*
 * Defines the parameters in one table and moves a whole set between records and text.
 * ResetToDefaults turns each table row into a record, and FromString starts from those defaults
 * before it lays stored values over them. ToString writes values by position without their
 * numbers, so the row order is part of the stored form. Dump gives the readable listing instead.
 */
#include "config/param_set.h"

#include "foundation/text_helpers.h"
#include "foundation/vocabulary.h"
#include "platform/settings.h"

namespace {

const char kVersion[] = "3";

// Where a default comes from: the format's own rule, a fixed text, a named setting, or the highest
// parameter number.
enum class DefaultFrom { kFormat, kText, kSetting, kHighestNumber };

struct ParamDefinition {
  const char* key;
  const std::string& type;
  int32_t minLength;
  int32_t maxLength;
  DefaultFrom from;
  const char* text;  // the default (kText) or the setting that holds it (kSetting)
};

// The 28 parameters in number order.
const ParamDefinition& Definition(int number) {
  // Built on the first call. The row is found by position alone, so callers must keep the number
  // within PARAM_FIRST and PARAM_LAST. The assertion below catches a missing or extra row but not
  // two swapped ones.
  static const ParamDefinition kParams[] = {
      {"NUMPARMS", PARAM_TYPE_NS1, 1, 2, DefaultFrom::kHighestNumber, nullptr},
      {"MERCHANT ID", PARAM_TYPE_AN1, 1, 8, DefaultFrom::kFormat, nullptr},
      {"TERMINAL ID", PARAM_TYPE_AN1, 1, 15, DefaultFrom::kFormat, nullptr},
      {"DATAWIRE ID", PARAM_TYPE_AN1, 1, 24, DefaultFrom::kFormat, nullptr},
      {"AQUIRE DID", PARAM_TYPE_YN1, 0, 0, DefaultFrom::kText, "N"},
      {"MERCHANT CATEGORY", PARAM_TYPE_NS1, 1, 2, DefaultFrom::kText, "0"},
      {"PRIMARY URL", PARAM_TYPE_AN2, 1, 50, DefaultFrom::kFormat, nullptr},
      {"SECONDARY URL", PARAM_TYPE_AN2, 1, 50, DefaultFrom::kFormat, nullptr},
      // A built-in password: the installation decides it.
      {"TOTALS PASSWORD", PARAM_TYPE_NS1, 6, 6, DefaultFrom::kSetting,
       "params.default_totals_password"},
      {"TERMINAL CAPABILITY MODE", PARAM_TYPE_NS1, 1, 2, DefaultFrom::kFormat, nullptr},
      {"LOCAL DUPLICATE CHECK", PARAM_TYPE_YN1, 0, 0, DefaultFrom::kText, "N"},
      {"TOKENIZATION-TOKEN TYPE ID", PARAM_TYPE_AN1, 4, 4, DefaultFrom::kFormat, nullptr},
      {"USE TOVA CLIENT/SERVER PASSWORD", PARAM_TYPE_YN1, 0, 0, DefaultFrom::kFormat, nullptr},
      {"TOVA CLIENT/SERVER PASSWORD", PARAM_TYPE_AN2, 0, 12, DefaultFrom::kFormat, nullptr},
      {"DO NOT CONNECT TO HOST ON STARTUP", PARAM_TYPE_YN1, 0, 0, DefaultFrom::kText, "N"},
      {"VERIFY SSL CERTIFICATE", PARAM_TYPE_YN1, 0, 0, DefaultFrom::kText, "Y"},
      {"GO TO SYSTEM TRAY WHEN MINIMIZED", PARAM_TYPE_YN1, 0, 0, DefaultFrom::kText, "N"},
      {"TRANSPORT METHOD", PARAM_TYPE_NS1, 1, 2, DefaultFrom::kText, "0"},
      {"MODEM COM PORT", PARAM_TYPE_NS1, 1, 3, DefaultFrom::kText, "1"},
      {"DIAL PREFIX", PARAM_TYPE_AN2, 0, 24, DefaultFrom::kFormat, nullptr},
      // The processor's dial-in number belongs to the installation.
      {"AUTHORIZATION PHONE NUMBER", PARAM_TYPE_NS1, 1, 11, DefaultFrom::kSetting,
       "params.default_phone_number"},
      {"IP CONNECT TIMEOUT", PARAM_TYPE_NS1, 1, 2, DefaultFrom::kText, "3"},
      {"PARM USE MULTIPLE MERCHANT IDS_20", PARAM_TYPE_YN1, 0, 0, DefaultFrom::kText, "N"},
      {"NUMBER OF ADDITIONAL MERCHANT IDS", PARAM_TYPE_NS1, 1, 2, DefaultFrom::kText, "0"},
      {"PARTNER NAME", PARAM_TYPE_AN2, 1, 40, DefaultFrom::kText, " "},
      {"NUMBER OF LANES", PARAM_TYPE_NS1, 1, 2, DefaultFrom::kText, "1"},
      {"LANE SPECIAL", PARAM_TYPE_AN1, 2, 6, DefaultFrom::kFormat, nullptr},
      {"LANE IDS", PARAM_TYPE_AN2, 1, 300, DefaultFrom::kFormat, nullptr},
  };
  static_assert(sizeof kParams / sizeof kParams[0] == PARAM_LAST - PARAM_FIRST + 1);
  return kParams[number - PARAM_FIRST];
}

std::string DefaultOf(const ParamDefinition& param, const CParamFormat& format) {
  switch (param.from) {
    case DefaultFrom::kText:
      // Text must not be null for this source or for the setting, since a std::string is made from
      // it here.
      return param.text;
    case DefaultFrom::kSetting:
      // Read anew at each reset, so a changed setting shows in the next set of defaults.
      return GetSetting(param.text);
    case DefaultFrom::kHighestNumber:
      // Gives "27", the highest number, and not the count of 28.
      return IntToText(PARAM_LAST);
    case DefaultFrom::kFormat:
      break;
  }
  return format.DefaultValue();
}

// Dump masks by this list alone, so a new password parameter has to be added here or its value is
// printed.
bool IsPassword(int number) {
  return number == PARAM_TOTALS_PASSWORD || number == PARAM_CLIENT_SERVER_PASSWORD;
}

}  // namespace

CParamSet::CParamSet() : m_version(kVersion) {}

bool CParamSet::ResetToDefaults() {
  m_version = kVersion;
  // Removing everything first also drops records with numbers outside the defined range.
  m_table.RemoveAll();
  for (int number = PARAM_FIRST; number <= PARAM_LAST; ++number) {
    const ParamDefinition& param = Definition(number);
    CParamFormat format(param.type, param.minLength, param.maxLength);
    // The default goes in through the constructor, which does not validate it.
    m_table.SetAt(number, CParamRecord(format, param.key, DefaultOf(param, format)));
  }
  return true;
}

bool CParamSet::SetTable(const CParamTable& table) {
  m_table = table;
  return true;
}

std::string CParamSet::ToString() const {
  std::string text = m_version + ";";
  for (const auto& [number, record] : m_table.Records()) {
    // Only the value is written, so its place in the text equals its number plus 2 just when no
    // lower-numbered record is missing. A ";" inside a value would shift those after it.
    if (number >= PARAM_FIRST && number <= PARAM_LAST) text += record.GetValue() + ";";
  }
  return text;
}

bool CParamSet::FromString(const std::string& text) {
  FieldMap fields;
  SplitFields(';', text, fields);
  // Comes before the version check so that a refused text still leaves a full set of defaults, and
  // so that the comparison uses the current version.
  ResetToDefaults();
  if (GetField(fields, 1) != m_version) return false;
  // Field 1 is the version, so parameter 0 is field 2 and parameter 18 is field 20. Find cannot
  // give null here, because the reset has just set each number in this range.
  for (int number = PARAM_FIRST; number <= PARAM_LAST; ++number) {
    // A value that fails its format keeps the default.
    m_table.Find(number)->SetValue(GetField(fields, number - PARAM_FIRST + 2));
  }
  return true;
}

std::string CParamSet::Dump() const {
  std::string listing = "Param Settings:\nVer=" + m_version + "\n";
  for (const auto& [number, record] : m_table.Records()) {
    if (number < PARAM_FIRST || number > PARAM_LAST) continue;
    const CParamFormat& format = record.GetFormat();
    const std::string& value = record.GetValue();
    listing += "No." + IntToText(number) + " " + record.GetKey() + "." + format.GetType() + "." +
               IntToText(format.GetMinLength()) + "." + IntToText(format.GetMaxLength()) + "." +
               (IsPassword(number) ? std::string(value.size(), '*') : value) + "\n";
  }
  return listing;
}
