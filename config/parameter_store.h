// The process-wide holder of the current merchant parameter set. Every reader takes a copy of
// the whole set; a new set is stored in the medium before it becomes current.
// Safe to call from any thread: m_lock guards every member for the whole of each operation.
#pragma once

#include <cstdint>
#include <string>

#include "config/param_set.h"
#include "platform/param_slots.h"
#include "platform/sync.h"

constexpr int32_t kParamStoreOverflow = 10002;  // "Param Settings would overflow"

struct ParamStoreError {
  int32_t code = 0;  // 0 until a failure; 10002 or the medium's code (platform/param_slots.h)
  std::string text;
};

class CParameterStore {
 public:
  // The medium is the parameter file in the settings folder, found each time it is opened.
  CParameterStore() = default;
  CParameterStore(const CParameterStore&) = delete;
  CParameterStore& operator=(const CParameterStore&) = delete;
  virtual ~CParameterStore() = default;

  // A copy of the current set (its table and version).
  CParamSet GetParameters();
  // Stores the set, then makes it current; false (current set unchanged) when it cannot be
  // stored.
  bool ApplyParameters(const CParamSet& set);
  // Start-up: the defaults, then the stored set (or the defaults, written back, when there is no
  // readable stored set); logs the listing. False when the medium cannot be opened.
  bool LoadParameters();

  // The last failure: 0 and "" until one happens.
  ParamStoreError GetLastError();

 private:
  // Both run under m_lock, held by the caller.
  bool SaveParameters(const CParamSet& set);
  bool ResetParametersToDefaults();
  // Takes the medium's code and text as the last error; answers false.
  bool MediumFailed();

  CriticalSection m_lock;
  CParamSet m_current;          // guarded by m_lock
  ParamStoreError m_lastError;  // guarded by m_lock
  CParamSlots m_medium;         // guarded by m_lock
};

extern CParameterStore g_ParameterStore;
