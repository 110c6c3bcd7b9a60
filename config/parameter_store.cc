/*
 * Keeps the current parameter set in memory and its text form in a medium of ten 50-character
 * slots. Loading joins the slots and parses the result, falling back to defaults; saving cuts the
 * text into slots and commits them when the medium is closed. The public methods take the lock and
 * the private ones rely on it, so a private method must not be called without it.
 */
#include "config/parameter_store.h"

#include "foundation/log_writer.h"
#include "foundation/text_helpers.h"

CParameterStore g_ParameterStore;

namespace {

constexpr size_t kMaxTextLength = kSlotCount * kSlotSize;  // 500

}  // namespace

CParamSet CParameterStore::GetParameters() {
  ScopedLock lock(m_lock);
  return m_current;
}

bool CParameterStore::ApplyParameters(const CParamSet& set) {
  ScopedLock lock(m_lock);
  if (!SaveParameters(set)) return false;
  // A caller holding the lock could pass the current set itself, which needs no copy.
  if (&set != &m_current) m_current = set;
  return true;
}

bool CParameterStore::LoadParameters() {
  ScopedLock lock(m_lock);
  m_current.ResetToDefaults();
  if (!m_medium.Open()) return MediumFailed();
  std::string text;
  for (int k = 1; k <= kSlotCount; ++k) {
    std::string slot;
    if (m_medium.ReadSlot(k, slot)) text += slot;
  }
  m_medium.Close();
  // A refused text has already left the defaults in memory; this call also replaces what is
  // stored.
  if (!m_current.FromString(text)) ResetParametersToDefaults();
  WriteLog(GetLogger(), "%s", m_current.Dump().c_str());
  return true;
}

ParamStoreError CParameterStore::GetLastError() {
  ScopedLock lock(m_lock);
  return m_lastError;
}

bool CParameterStore::SaveParameters(const CParamSet& set) {
  const std::string text = set.ToString();
  if (text.size() > kMaxTextLength) {
    m_lastError = {kParamStoreOverflow, "Param Settings would overflow"};
    return false;
  }
  if (!m_medium.Open()) return MediumFailed();
  // Only the slots the text needs; later slots keep an older, longer text's tail, which reads
  // back after the last field and is ignored.
  for (int k = 1; k <= kSlotCount; ++k) {
    // A text of 120 characters gives chunks of 50, 50 and 20, and the empty fourth ends the loop.
    std::string chunk = SafeMid(text, (k - 1) * kSlotSize, kSlotSize);
    if (chunk.empty()) break;
    // Nothing staged reaches the file unless every slot was taken.
    if (!m_medium.WriteSlot(k, chunk)) return MediumFailed();
  }
  if (!m_medium.Close()) return MediumFailed();
  return true;
}

bool CParameterStore::ResetParametersToDefaults() {
  if (m_medium.Open()) {
    bool cleared = true;
    // Every slot is cleared because the save below fills only those it needs, two for a
    // 76-character text, and would leave an old tail behind.
    for (int k = 1; k <= kSlotCount && cleared; ++k) cleared = m_medium.WriteSlot(k, "");
    if (cleared) m_medium.Close();
  }
  CParamSet defaults;
  defaults.ResetToDefaults();
  if (!SaveParameters(defaults)) return false;
  m_current = defaults;
  return true;
}

bool CParameterStore::MediumFailed() {
  m_lastError = {m_medium.GetErrorCode(), m_medium.GetErrorText()};
  return false;
}
