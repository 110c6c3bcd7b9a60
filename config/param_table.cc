#include "config/param_table.h"

std::string CParamTable::GetParamValue(int32_t number) const {
  const CParamRecord* record = Find(number);
  return record == nullptr ? "" : record->GetValue();
}

const CParamRecord* CParamTable::Find(int32_t number) const {
  auto found = m_records->find(number);
  return found == m_records->end() ? nullptr : &found->second;
}

CParamRecord* CParamTable::Find(int32_t number) {
  if (m_records->find(number) == m_records->end()) return nullptr;
  return &Own().find(number)->second;
}

void CParamTable::SetAt(int32_t number, const CParamRecord& record) { Own().insert_or_assign(number, record); }

CParamTable::RecordMap& CParamTable::Own() {
  // Only copies of this table can share its records, and each of them is another table object:
  // a count of one cannot grow while this object is in use.
  if (m_records.use_count() > 1) m_records = std::make_shared<RecordMap>(*m_records);
  return *m_records;
}
