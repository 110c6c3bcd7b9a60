// What the setup dialog shows and how its Load New Parameters button downloads a new set.
// Window thread only.
#pragma once

#include <functional>
#include <string>

#include "app/view_seams.h"
#include "config/param_table.h"

// The dialog's members, one per control (the control id in the comment).
struct SetupParamsMembers {
  std::string datawireId;              // 1000: parameter 3
  std::string merchantId;              // 1009: 1
  std::string terminalId;              // 1001: 2
  std::string tokenTypeId;             // 1006: 11
  std::string primaryUrl;              // 1005: 6
  std::string secondaryUrl;            // 1010: 7
  bool multiMerchant = false;          // 1012: 22
  std::string additionalMerchantIds;   // 1007: 23
  bool useClientServerPassword = false;  // 1002: 12
  std::string clientServerPassword;    // 1003: 13, only when 12 is "Y"
  int merchantCategory = 0;            // 1004: index, 1 "Restaurant" when 5's number is 1
  bool noHostOnStartup = false;        // 1028: 14
  bool trayWhenMinimized = false;      // 1033: 16
  bool verifySslCertificate = false;   // 1041: 15
  bool localDuplicateCheck = false;    // 1011: 10
  int transport = 0;                   // 1030 + this: 1031 for 17's number 1, 1032 for 2
  std::string comPort;                 // 1016: 18
  std::string dialPrefix;              // 1017: 19
  std::string authorizationPhone;      // 1013: 20
  std::string connectTimeout;          // 1022: 21
};

// The password edit's limit: the longest value of parameter 13.
constexpr int kClientServerPasswordMaxChars = 12;

// True when the parameter's value is exactly "Y".
bool IsParamYes(const CParamTable& table, int number);

// Fills every member from a fresh copy of the current set; nothing is validated.
SetupParamsMembers LoadFromParams();

// The Load New Parameters button: downloads through a new client with the progress dialog up,
// asking to try again after a failure. After a successful download onLoaded refreshes the
// dialog before the operator is told. True when a new set is in force afterwards.
// Clears g_evtStop for the length of the download when it is set, and sets it again.
bool LoadNewParameters(CProgressShow& progress, CViewInterfaces& interfaces, const std::function<void()>& onLoaded);
