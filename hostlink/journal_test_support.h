// Shared by the journal's tests and benchmark: a record as the request worker journals it, a look
// at what the operator was told, and a full small disk's space given back.
#pragma once

#include <cstdio>
#include <string>

#include "foundation/operator_alerts.h"
#include "transaction/transaction.h"

namespace journal_test {

inline constexpr char kPan[] = "4111111111111111";
inline constexpr char kHostMessage[] = "ATL105 sale 4111111111111111=30121010000012300000 PIN 9F8E7D6C5B4A3921";

// A credit Sale sent to the host, for the amount.
inline CTransaction Sent(const std::string& purchase) {
  CTransaction tran;
  tran.TranKind = TranKind::kSale;
  tran.OriginalKind = TranKind::kNone;
  tran.PaymentKind = PaymentKind::kCredit;
  tran.TranCodeName = "Sale";
  tran.TStream = "Transaction";
  tran.MerchantID = "M1";
  tran.TerminalID = "T7";
  tran.Purchase = purchase;
  tran.AcctNo = kPan;
  tran.StanText = "000042";
  tran.HostRequest = kHostMessage;
  return tran;
}

// True when an alert told since the last look holds the text.
inline bool AlertsHold(const std::string& text) {
  for (const std::string& alert : TakeOperatorAlerts()) {
    if (alert.find(text) != std::string::npos) return true;
  }
  return false;
}

// Gives back the space testsupport::SmallDisk::Fill took on the disk mounted on the folder (its
// filler file): the space returns.
inline void FreeSmallDisk(const std::string& folder) { std::remove((folder + "/filler").c_str()); }

}  // namespace journal_test
