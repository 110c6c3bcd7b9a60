// Merchant parameters for tests. The parameter store must be set up on a
// temporary folder first.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "config/parameter_store.h"

// Makes the default parameter set with these values (number, value) the current one.
inline void SetParams(const std::vector<std::pair<int, std::string>>& values) {
  CParamSet set;
  set.ResetToDefaults();
  CParamTable table = set.GetTable();
  for (const auto& [number, value] : values) ASSERT_TRUE(table.Find(number)->SetValue(value));
  set.SetTable(table);
  ASSERT_TRUE(g_ParameterStore.ApplyParameters(set));
}
