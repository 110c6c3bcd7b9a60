/*
 * Decides which values a parameter type admits and what its default is. A record carries its own
 * format, and SetValue lets a new value in only through that format's Validate.
 */
#include "config/param_record.h"

#include <algorithm>

#include "foundation/vocabulary.h"

namespace {

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsAsciiAlnum(unsigned char c) {
  return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsPrintable(unsigned char c) { return c >= 32 && c <= 127; }

template <typename Pred>
bool AllOf(const std::string& value, Pred pred) {
  // Bytes from 128 up would be negative in a signed char, hence the cast. An empty value passes,
  // so only the length check can refuse it.
  return std::all_of(value.begin(), value.end(),
                     [&](char c) { return pred(static_cast<unsigned char>(c)); });
}

}  // namespace

CParamFormat::CParamFormat(const std::string& type, int32_t minLength, int32_t maxLength)
    : m_type(type),
      m_minLength(minLength),
      m_maxLength(maxLength),
      m_lengthChecked(type == PARAM_TYPE_NS1 || type == PARAM_TYPE_AN1 ||
                      type == PARAM_TYPE_AN2) {}

bool CParamFormat::Validate(const std::string& value) const {
  const auto length = static_cast<int64_t>(value.size());
  const bool lengthOk = !m_lengthChecked || (length >= m_minLength && length <= m_maxLength);
  if (m_type == PARAM_TYPE_NS1) return lengthOk && AllOf(value, IsDigit);
  if (m_type == PARAM_TYPE_YN1) return value == "Y" || value == "N";
  if (m_type == PARAM_TYPE_AN1) return lengthOk && AllOf(value, IsAsciiAlnum);
  if (m_type == PARAM_TYPE_AN2) return lengthOk && AllOf(value, IsPrintable);
  // An unknown type admits nothing, which is what makes a default-constructed record refuse every
  // value.
  return false;
}

std::string CParamFormat::DefaultValue() const {
  if (m_type == PARAM_TYPE_YN1) return "N";
  if (!m_lengthChecked) return "";
  if (m_type == PARAM_TYPE_AN2) return m_minLength > 0 ? std::string(m_minLength, '0') : "";
  // At least one zero even for a minimum of 0, unlike the printable type above; a minimum of 4
  // gives "0000".
  return std::string(std::max(m_minLength, 1), '0');
}

CParamRecord::CParamRecord() : m_format("INV", 0, 0) {}

// The value is stored without validation; a caller that needs a valid one must check it first.
CParamRecord::CParamRecord(const CParamFormat& format, const std::string& key,
                           const std::string& value)
    : m_key(key), m_value(value), m_format(format) {}

bool CParamRecord::SetValue(const std::string& value) {
  if (!Validate(value)) return false;
  m_value = value;
  return true;
}
