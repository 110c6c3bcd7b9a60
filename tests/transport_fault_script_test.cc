// The transport service stand-in's fault script: which exchange gets which fault.
#include "standins/transport_service/fault_script.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using transportservice::ExchangeKind;
using transportservice::FaultScript;

TEST(TransportFaultScript, LinesThatCannotBeRead) {
  for (const std::string line : {"payment 1 drop", "transaction 1", "transaction 1 explode", "transaction x drop",
                                 "transaction 0 drop", "ping 5x drop"}) {
    FaultScript script;
    std::string error;
    EXPECT_FALSE(script.AddLine(line, error)) << line;
    EXPECT_FALSE(error.empty());
  }
  FaultScript script;
  std::string error;
  EXPECT_TRUE(script.AddLine("# a comment", error));
  EXPECT_TRUE(script.AddLine("   ", error));
  EXPECT_FALSE(script.Next(ExchangeKind::kTransaction));
}

TEST(TransportFaultScript, NumberedEveryAndShare) {
  FaultScript script(7);
  std::string error;
  ASSERT_TRUE(script.AddLine("transaction 2 returncode 205", error));
  ASSERT_TRUE(script.AddLine("transaction 3 status Retry", error));
  ASSERT_TRUE(script.AddLine("ping * drip 10 5", error));
  ASSERT_TRUE(script.AddLine("discovery 50% drop", error));

  EXPECT_FALSE(script.Next(ExchangeKind::kTransaction));
  const auto second = script.Next(ExchangeKind::kTransaction);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->name, "returncode");
  EXPECT_EQ(second->value, 205);
  EXPECT_EQ(script.Next(ExchangeKind::kTransaction)->word, "Retry");
  EXPECT_FALSE(script.Next(ExchangeKind::kTransaction));
  for (int i = 0; i < 3; ++i) {
    const auto ping = script.Next(ExchangeKind::kPing);
    ASSERT_TRUE(ping);
    EXPECT_EQ(ping->value, 10);
    EXPECT_EQ(ping->value2, 5);
  }

  // The same seed picks the same exchanges; about half of them.
  FaultScript again(7);
  ASSERT_TRUE(again.AddLine("discovery 50% drop", error));
  int dropped = 0;
  for (int i = 0; i < 1000; ++i) {
    const bool first = script.Next(ExchangeKind::kDiscovery).has_value();
    EXPECT_EQ(again.Next(ExchangeKind::kDiscovery).has_value(), first);
    dropped += first ? 1 : 0;
  }
  EXPECT_GT(dropped, 400);
  EXPECT_LT(dropped, 600);
}

}  // namespace
