// The merchant parameters by number. A value: copying a table copies every record.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "config/param_record.h"

class CParamTable {
 public:
  CParamTable() = default;
  CParamTable(const CParamTable&) = default;
  CParamTable& operator=(const CParamTable&) = default;
  virtual ~CParamTable() = default;

  // Copy of the value stored under the number; "" when the number is not in the table.
  std::string GetParamValue(int32_t number) const;

  // The record under the number, or null.
  const CParamRecord* Find(int32_t number) const;
  CParamRecord* Find(int32_t number);

  // Stores a copy of the record under the number, replacing any record there.
  void SetAt(int32_t number, const CParamRecord& record);
  void RemoveAll() { m_records.clear(); }
  bool IsEmpty() const { return m_records.empty(); }
  int GetCount() const { return static_cast<int>(m_records.size()); }

  // Records in ascending number order. Not on a temporary table, whose records would be gone
  // before a loop over them ran.
  const std::map<int32_t, CParamRecord>& Records() const& { return m_records; }
  const std::map<int32_t, CParamRecord>& Records() const&& = delete;

 private:
  std::map<int32_t, CParamRecord> m_records;
};
