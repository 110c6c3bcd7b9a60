/*
 * Runs pings, discoveries and sends over CDatawireClient objects and keeps the latest failure in
 * result_. Discovery talks to one discovery host, then pings the hosts it was given through a
 * fresh client apiece while the first client is still connected, and turns the ping times into the
 * order handed to g_HostList. No operation clears result_ when it starts, so after a success it
 * can still hold an earlier failure's text and code; the return value tells success.
 */
#include "hostlink/transport_session.h"

#include <map>
#include <memory>

#include "config/parameter_store.h"
#include "config/security_interface.h"
#include "foundation/log_writer.h"
#include "foundation/program_signals.h"
#include "foundation/text_helpers.h"
#include "foundation/vocabulary.h"
#include "hostlink/datawire_client.h"
#include "hostlink/host_list.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "transaction/transaction.h"

namespace {

constexpr int kPingClientRef = 1000000;

// A new client of the process-wide security interface, aimed at the host.
std::unique_ptr<CDatawireClient> NewClient(const std::string& host) {
  auto client = std::make_unique<CDatawireClient>(g_SecurityInterface.FunctionTable(), g_SecurityInterface.Credentials());
  client->SetHostName(host);
  client->SetServiceId(TRANSPORT_SERVICE_ID);
  return client;
}

void PostTraffic(uint32_t message) {
  PostMessage(g_hwndTrafficView.load(), message, kTrafficServiceDiscovery, 0);
}

}  // namespace

CTransportSession::CTransportSession() : result_("", "", -1, false) {}

CTransportSession::~CTransportSession() = default;

// Replaces the whole result, earlier payload and attempt texts included, so a caller that still
// needs an old text must copy it first.
void CTransportSession::TakeFailure(const CDatawireClient& client) {
  result_ = CTransportResult("", client.GetLastErrorText(), client.GetLastErrorCode(), client.HasHostError());
}

int CTransportSession::PingServer(const std::string& host) {
  const std::unique_ptr<CDatawireClient> owned = NewClient(host);
  CDatawireClient& client = *owned;
  if (!client.Connect()) {
    // The host-error flag is fixed to false: without a connection no service can have answered.
    result_ = CTransportResult("", client.GetLastErrorText(), client.GetLastErrorCode(), false);
    WriteLog(GetLogger(), "[PingServer] Stelvar Data/Datawire/Connect ERROR-> [%s]", result_.ErrorText.c_str());
    return -1;
  }
  client.BuildPingRequest(kPingClientRef);
  // Taken after Connect, so the handshake does not count: 12 ms for the exchange and 250 ms
  // reported by the service give 262.
  const uint32_t start = GetTickCount();
  int transactionTimeMs = 0;
  int answer = -1;
  if (client.ExchangePing(transactionTimeMs).ok) {
    answer = static_cast<int>(ElapsedTicks(start, GetTickCount())) + transactionTimeMs;
  } else {
    TakeFailure(client);
  }
  client.Disconnect();
  return answer;
}

bool CTransportSession::ServiceDiscovery() {
  const CParamTable params = g_ParameterStore.GetParameters().GetTable();
  const std::string primary = params.GetParamValue(PARAM_PRIMARY_URL);
  const std::unique_ptr<CDatawireClient> owned = NewClient(primary);
  CDatawireClient& client = *owned;
  // Posted before the first connect, so the view sees a sending message even when neither host can
  // be reached.
  PostTraffic(WM_TRAFFIC_SENDING);

  if (!client.Connect()) {
    TakeFailure(client);
    result_.ErrorText = "1st Attempt (" + primary + "): " + client.GetLastErrorText() + "\r\n";
    WriteLog(GetLogger(), "[ServiceDiscovery] QELN/Datawire/Connect (Trying Next Host) ERROR-> [%s]",
             result_.ErrorText.c_str());
    const std::string secondary = params.GetParamValue(PARAM_SECONDARY_URL);
    // The same client is aimed at the second host, so whichever connect succeeds, the exchange
    // below uses this one client.
    client.SetHostName(secondary);
    if (!client.Connect()) {
      // TakeFailure overwrites the first attempt's text, so it is saved here and put back behind
      // the newer one.
      const std::string firstText = result_.ErrorText;
      TakeFailure(client);
      result_.ErrorText = "2nd Attempt (" + secondary + "): " + client.GetLastErrorText() + "\r\n" + firstText;
      WriteLog(GetLogger(), "[ServiceDiscovery] QELN/Datawire/Connect ERROR-> [%s]", result_.ErrorText.c_str());
      return false;
    }
  }

  client.BuildDiscoveryRequest();
  std::string hosts[4];
  if (!client.ExchangeDiscovery(hosts[0], hosts[1], hosts[2], hosts[3]).ok) {
    TakeFailure(client);
    client.Disconnect();
    return false;
  }
  PostTraffic(WM_TRAFFIC_RECEIVED);

  // Ascending ping time; equal times keep the reply's order.
  std::multimap<int, std::string> byTime;
  for (const std::string& host : hosts) {
    if (host.empty()) continue;
    // A failed ping only drops its host, but it also overwrites result_; when none answers, the
    // last failed ping is what the caller reads.
    const int time = PingServer(host);
    if (time >= 0) byTime.emplace(time, host);
  }
  bool replaced = false;
  if (!byTime.empty()) {
    std::string ordered[4];
    size_t i = 0;
    for (auto entry = byTime.begin(); entry != byTime.end() && i < 4; ++entry) ordered[i++] = entry->second;
    // The four slots are replaced together: with two answers the last two become empty.
    g_HostList.SetHosts(ordered[0], ordered[1], ordered[2], ordered[3]);
    replaced = true;
  }
  client.Disconnect();
  return replaced;
}

bool CTransportSession::SendRequest(CDatawireClient& client, const CTransaction& record) {
  // The reference is the number the text starts with: "000042" gives 42.
  client.BuildTransactionRequest(record.HostRequest, LeadingNumber(record.StanText));
  const bool retryAllowed = record.TranKind != TranKind::kDebitSale && record.TranKind != TranKind::kDebitReturn;
  const bool sent = client.SendTransaction(retryAllowed);
  if (sent) {
    result_.Payload = client.GetReplyPayload();
  } else {
    // On success only Payload is written; here the failure replaces the whole result.
    TakeFailure(client);
  }
  client.Disconnect();
  return sent;
}
