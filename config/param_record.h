// One merchant parameter: its format (type and length limits) and its record (key text, value).
// Plain values; never shared between threads.
#pragma once

#include <cstdint>
#include <string>

class CParamFormat {
 public:
  // Length is checked for "NS1", "AN1" and "AN2"; not for "YN1" or an unknown type.
  CParamFormat(const std::string& type, int32_t minLength, int32_t maxLength);
  virtual ~CParamFormat() = default;

  bool Validate(const std::string& value) const;
  std::string DefaultValue() const;

  const std::string& GetType() const { return m_type; }
  int32_t GetMinLength() const { return m_minLength; }
  int32_t GetMaxLength() const { return m_maxLength; }
  bool IsLengthChecked() const { return m_lengthChecked; }

 private:
  std::string m_type;
  int32_t m_minLength;
  int32_t m_maxLength;
  bool m_lengthChecked;
};

class CParamRecord {
 public:
  // Empty key and value with the format ("INV", 0, 0), which no value passes.
  CParamRecord();
  CParamRecord(const CParamFormat& format, const std::string& key, const std::string& value);
  virtual ~CParamRecord() = default;

  bool Validate(const std::string& value) const { return m_format.Validate(value); }
  // Replaces the value when it validates; otherwise false and the value stays.
  bool SetValue(const std::string& value);

  const std::string& GetKey() const { return m_key; }
  const std::string& GetValue() const { return m_value; }
  const CParamFormat& GetFormat() const { return m_format; }

 private:
  std::string m_key;
  std::string m_value;
  CParamFormat m_format;
};
