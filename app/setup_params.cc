/*
 * Fills the setup dialog's members from the parameter table and runs the operator's download of a
 * new set. LoadNewParameters lifts a standing stop event, then DownloadParameters repeats worker
 * run, disconnect and outcome check on one download object until it succeeds or the operator
 * declines. The caller's callback runs only after a success.
 */
#include "app/setup_params.h"

#include <memory>

#include "config/param_set.h"
#include "config/parameter_store.h"
#include "foundation/program_signals.h"
#include "foundation/text_helpers.h"
#include "platform/message_box.h"

namespace {

// Runs the download on its worker; a thread that did not start counts as a failed load.
void RunWorkerAndWait(CParameterDownload& download) {
  if (!download.RunOnWorker()) ShowMessageBox("The Thread could NOT be started.\r\nThis error is FATAL!", MB_OK);
}

bool DownloadParameters(CProgressShow& progress, CViewInterfaces& interfaces, const std::function<void()>& onLoaded) {
  progress.BeginProgress();
  std::unique_ptr<CParameterDownload> download = interfaces.NewParameterDownload();
  bool loaded = false;
  // Without a download object the loop is skipped: the result is false and the progress display
  // still ends.
  while (download != nullptr) {
    progress.SetProgressText("Attempting to Retrieve Parameters from ZEPH...");
    RunWorkerAndWait(*download);
    download->Disconnect();
    if (download->Succeeded()) {
      loaded = true;
      onLoaded();
      ShowMessageBox(
          "Parameters Successfully Loaded\r\nSome Changes may not take effect until you 'OK' the Setup Screen.",
          MB_OK);
      break;
    }
    const std::string question =
        "Parameter Load Failed - " + download->GetLastErrorText() + "\r\n\r\n  Try Again?";
    // Any answer but Yes ends the loop, including the No that a question gets when a stop closes
    // it.
    if (ShowMessageBox(question, MB_YESNO | MB_ICONQUESTION) != IDYES) break;
  }
  // The client goes first, so the progress display stays up until its destruction is done.
  download.reset();
  progress.EndProgress();
  return loaded;
}

}  // namespace

bool IsParamYes(const CParamTable& table, int number) { return table.GetParamValue(number) == "Y"; }

SetupParamsMembers LoadFromParams() {
  // One copy serves all the reads below, so the members come from the same set even if the store
  // changes meanwhile.
  const CParamTable table = g_ParameterStore.GetParameters().GetTable();
  SetupParamsMembers m;
  m.datawireId = table.GetParamValue(PARAM_DATAWIRE_ID);
  m.merchantId = table.GetParamValue(PARAM_MERCHANT_ID);
  m.terminalId = table.GetParamValue(PARAM_TERMINAL_ID);
  m.primaryUrl = table.GetParamValue(PARAM_PRIMARY_URL);
  m.secondaryUrl = table.GetParamValue(PARAM_SECONDARY_URL);
  // A leading number of 1 gives index 1; anything else, such as 2, gives 0.
  m.merchantCategory = LeadingDigits(table.GetParamValue(PARAM_MERCHANT_CATEGORY)) == 1 ? 1 : 0;
  m.useClientServerPassword = IsParamYes(table, PARAM_USE_CLIENT_SERVER_PASSWORD);
  if (m.useClientServerPassword) m.clientServerPassword = table.GetParamValue(PARAM_CLIENT_SERVER_PASSWORD);
  m.noHostOnStartup = IsParamYes(table, PARAM_NO_HOST_ON_STARTUP);
  m.verifySslCertificate = IsParamYes(table, PARAM_VERIFY_SSL_CERTIFICATE);
  m.trayWhenMinimized = IsParamYes(table, PARAM_TRAY_WHEN_MINIMIZED);
  const long long transport = LeadingDigits(table.GetParamValue(PARAM_TRANSPORT_METHOD));
  // Compared as long long before the cast, so an oversized number falls to 0: 4294967297 cut to a
  // 32-bit int would pass for 1.
  m.transport = transport == 1 || transport == 2 ? static_cast<int>(transport) : 0;
  m.comPort = table.GetParamValue(PARAM_MODEM_COM_PORT);
  m.dialPrefix = table.GetParamValue(PARAM_DIAL_PREFIX);
  m.authorizationPhone = table.GetParamValue(PARAM_AUTHORIZATION_PHONE);
  m.connectTimeout = table.GetParamValue(PARAM_IP_CONNECT_TIMEOUT);
  m.localDuplicateCheck = IsParamYes(table, PARAM_LOCAL_DUPLICATE_CHECK);
  m.tokenTypeId = table.GetParamValue(PARAM_TOKEN_TYPE_ID);
  m.multiMerchant = IsParamYes(table, PARAM_MULTIPLE_MERCHANT_IDS);
  m.additionalMerchantIds = table.GetParamValue(PARAM_ADDITIONAL_MERCHANT_IDS);
  return m;
}

bool LoadNewParameters(CProgressShow& progress, CViewInterfaces& interfaces, const std::function<void()>& onLoaded) {
  // The download's receives would give up at once while the host interface's stop holds it set.
  const bool stopWasSet = g_evtStop.IsSignalled();
  if (stopWasSet) g_evtStop.Reset();
  const bool loaded = DownloadParameters(progress, interfaces, onLoaded);
  // An event that was clear on entry is left alone, so a stop set by others during the download is
  // kept.
  if (stopWasSet) g_evtStop.Set();
  return loaded;
}
