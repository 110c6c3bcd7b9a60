// The merchant parameters by number. A value; copies share their records until one of them
// changes (every request reads the current set, so a copy must be cheap). A table object itself
// is not for two threads at once; copies of it are.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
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

  // The record under the number, or null. A record changed through the pointer changes this
  // table only; the pointer is good until the table is next copied or changed.
  const CParamRecord* Find(int32_t number) const;
  CParamRecord* Find(int32_t number);

  // Stores a copy of the record under the number, replacing any record there.
  void SetAt(int32_t number, const CParamRecord& record);
  void RemoveAll() { m_records = Empty(); }
  bool IsEmpty() const { return m_records->empty(); }
  int GetCount() const { return static_cast<int>(m_records->size()); }

  // Records in ascending number order. Not on a temporary table, whose records would be gone
  // before a loop over them ran.
  const std::map<int32_t, CParamRecord>& Records() const& { return *m_records; }
  const std::map<int32_t, CParamRecord>& Records() const&& = delete;

 private:
  using RecordMap = std::map<int32_t, CParamRecord>;
  static std::shared_ptr<RecordMap> Empty() { return std::make_shared<RecordMap>(); }
  // The records for a change: this table's own, copied first when another table shares them.
  RecordMap& Own();

  std::shared_ptr<RecordMap> m_records = Empty();
};
