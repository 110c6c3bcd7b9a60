#include "config/param_table.h"

std::string CParamTable::GetParamValue(int32_t number) const {
  const CParamRecord* record = Find(number);
  return record == nullptr ? "" : record->GetValue();
}

const CParamRecord* CParamTable::Find(int32_t number) const {
  auto found = m_records.find(number);
  return found == m_records.end() ? nullptr : &found->second;
}

CParamRecord* CParamTable::Find(int32_t number) {
  auto found = m_records.find(number);
  return found == m_records.end() ? nullptr : &found->second;
}

void CParamTable::SetAt(int32_t number, const CParamRecord& record) {
  m_records.insert_or_assign(number, record);
}
