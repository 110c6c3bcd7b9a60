/*
 * Runs one parameter exchange over an encrypted connection: connect to the first host that
 * answers, read the service's challenge, reply with its enciphered form plus a challenge of its
 * own, then check the answer before storing the parameters. The steps share one send buffer, one
 * receive buffer and one parsed response, each overwritten by the next message, so they have to
 * run in sequence on a single thread. Failures put their reason in the last error text and return
 * false; that text is then reported to the service and kept for the caller.
 */
#include "config/mgmt_client.h"

#include <algorithm>
#include <vector>

#include "config/param_download.h"
#include "config/parameter_store.h"
#include "foundation/crypto_service.h"
#include "foundation/date_time.h"
#include "foundation/hex_codec.h"
#include "foundation/text_helpers.h"
#include "platform/clock.h"
#include "platform/installation_ids.h"
#include "platform/settings.h"

namespace {

constexpr uint32_t kConnectTimeoutMs = 10000;
constexpr uint32_t kReceiveBudgetMs = 10000;
constexpr uint32_t kChallengeBytes = 16;

}  // namespace

// Hosts and port are read once, here, so a later change of the settings reaches only a newly built
// client.
CMgmtClient::CMgmtClient(const SecurityFunctionTable* const& functionTable, const CredHandle& credentials)
    : CTlsClient(functionTable, credentials),
      m_strPrimaryHost(GetSetting("mgmt.primary_host")),
      m_strSecondaryHost(GetSetting("mgmt.secondary_host")),
      m_nPort(GetPortSetting("mgmt.port")) {}

// After RetrieveParameters this is a second Disconnect; it matters when a caller has used the
// steps directly.
CMgmtClient::~CMgmtClient() { Disconnect(); }

bool CMgmtClient::RetrieveParameters() {
  const uint32_t timeout = FixedDuration(kConnectTimeoutMs);
  // The secondary host is tried only when the primary fails, and gets a full timeout of its own.
  if (!Connect(m_strPrimaryHost, m_nPort, timeout) && !Connect(m_strSecondaryHost, m_nPort, timeout)) {
    return false;
  }
  const bool exchanged = ExchangeParameters();
  // Saved before the status goes out and the connection closes, since both use the same connection
  // and may overwrite the error.
  const LastError outcome = SaveLastError();
  SendStatusMessage(exchanged ? "OK" : outcome.text);
  // A close-notify that cannot go out on a broken connection is not the exchange's outcome.
  Disconnect();
  RestoreLastError(outcome);
  return exchanged;
}

bool CMgmtClient::ExchangeParameters() {
  if (ReceiveMessage() < 1) {
    FailWithLastError("Wait Message 1 Failed - ");
    SendStatusMessage(GetLastErrorText());
    return false;
  }
  if (!ParseResponse(m_strReceiveBuffer)) return Fail("Unable to Parse 1 - " + FormEncode(m_strReceiveBuffer));

  // An odd-length challenge cannot be decoded: the response is then empty.
  const std::string& challenge = m_response.m_body;
  std::string clientResponse;
  if (challenge.size() % 2 == 0) {
    // Two hex digits make one byte: "0A1F" gives 0x0A and 0x1F.
    std::vector<uint8_t> bytes(challenge.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      bytes[i] = CHexCodec::HexPairToByte(challenge[2 * i], challenge[2 * i + 1]);
    }
    clientResponse = MgmtCipherHex(bytes.data(), static_cast<uint32_t>(bytes.size()));
  }

  uint8_t random[kChallengeBytes] = {};
  g_CryptoService.GenRandom(kChallengeBytes, random);
  // The hex of the random bytes must be taken first: MgmtCipherHex enciphers the buffer in place,
  // so afterwards it holds the expected answer instead of the challenge.
  const std::string clientChallenge = CHexCodec::BytesToHex(kChallengeBytes, random);
  const std::string expectedAnswer = MgmtCipherHex(random, kChallengeBytes);

  BuildParametersRequest(clientChallenge, clientResponse);
  if (!SendFrame()) return FailWithLastError("Send Message 1 Failed - ");
  if (ReceiveMessage() < 1) return FailWithLastError("Wait Message 2 Failed - ");
  if (!ParseResponse(m_strReceiveBuffer)) return Fail("Unable to Parse 2 - " + FormEncode(m_strReceiveBuffer));

  CParamDownload download;
  CParamTable table;
  // The result is held back, not tested yet, so that the challenge answer is judged before
  // anything else the reply says.
  const bool parsed = download.Parse(m_response.m_body, table);
  // No answer could be worked out (the cipher failed): no reply proves the service, not even one
  // without record "500".
  if (expectedAnswer.empty() || download.GetChallengeAnswer() != expectedAnswer) {
    return Fail("Parms: Challenge Verification Failed!");
  }
  // Comes before the parse result: a reply with both problems is reported with the service's own
  // text.
  if (!download.GetServiceError().empty()) return Fail("Error(ZEPH): " + download.GetServiceError());
  if (!parsed) return Fail("Parameter Parsing Error: " + download.GetErrorText());
  CParamSet set;
  set.SetTable(table);
  // Nothing earlier touches the parameter store, so an exchange that fails before this point
  // leaves the current set in force.
  if (!g_ParameterStore.ApplyParameters(set)) return Fail("Unable to Store Param Settings!");
  return true;
}

bool CMgmtClient::BuildParametersRequest(const std::string& clientChallenge, const std::string& clientResponse) {
  MgmtRequestItems items;
  items.clientChallenge = clientChallenge;
  items.clientResponse = clientResponse;
  items.deviceId = GetDeviceId();
  items.machineId = GetMachineId();
  items.timestamp = CDateTime().FormatTimestamp();
  return FrameMessage(BuildParametersRequestBody(items));
}

bool CMgmtClient::FrameMessage(const std::string& body) { return FrameMgmtMessage(body, m_strSendBuffer); }

bool CMgmtClient::SendFrame() {
  // A long failure text (the printable form of a large reply) needs more than one record.
  const std::size_t most = std::max<uint32_t>(StreamSizes().cbMaximumMessage, 1);
  // With a maximum of 16,384, a frame of 40,000 bytes goes out as 16,384, 16,384 and 7,232. The
  // lower bound of 1 on the step keeps the loop advancing if the reported maximum is 0.
  for (std::size_t start = 0; start < m_strSendBuffer.size(); start += most) {
    const std::size_t length = std::min(most, m_strSendBuffer.size() - start);
    if (!EncryptAndSend(m_strSendBuffer.data() + start, static_cast<uint32_t>(length))) return false;
  }
  return true;
}

bool CMgmtClient::SendStatusMessage(const std::string& text) {
  // The status only reports the exchange's outcome: a failed send leaves that outcome's text.
  const LastError outcome = SaveLastError();
  // When the text is too short to frame, SendFrame is skipped, so an earlier frame left in the
  // buffer is not sent again.
  if (FrameMessage(text) && SendFrame()) return true;
  RestoreLastError(outcome);
  return false;
}

int CMgmtClient::ReceiveMessage() {
  m_strReceiveBuffer.clear();
  int64_t budget = FixedDuration(kReceiveBudgetMs);
  uint32_t tick = GetTickCount();
  while (budget > 0) {
    uint32_t count = 0;
    const int result = ReceiveAndDecrypt(&count, m_strReceiveBuffer, static_cast<uint32_t>(budget));
    if (result == kDecryptTimeout) return 0;
    // A session that ends together with its last data still yields a message; one that ends with
    // no new data counts as nothing received.
    if (result == kDecryptEndOfSession) return count > 0 ? static_cast<int>(m_strReceiveBuffer.size()) : 0;
    if (result != kDecryptOk) return -1;
    const bool complete = IsMessageComplete();
    const uint32_t now = GetTickCount();
    // The budget covers the whole message, not each receive: passes of 3,000 and 4,000 ms leave
    // 3,000 of 10,000. It is signed, so an overrun goes below zero and ends the loop instead of
    // wrapping.
    budget -= ElapsedTicks(tick, now);
    tick = now;
    if (complete) return static_cast<int>(m_strReceiveBuffer.size());
  }
  return static_cast<int>(m_strReceiveBuffer.size());
}

CMgmtClient::LastError CMgmtClient::SaveLastError() const { return {m_strLastErrorText, m_nLastErrorCode}; }

void CMgmtClient::RestoreLastError(const LastError& saved) {
  m_strLastErrorText = saved.text;
  m_nLastErrorCode = saved.code;
}

bool CMgmtClient::FailWithLastError(const char* prefix) {
  // The new text is put together before Fail replaces the old one; the error code itself stays
  // unchanged.
  return Fail(prefix + GetLastErrorText() + IntToText(GetLastErrorCode()));
}

bool CMgmtClient::Fail(const std::string& text) {
  m_strLastErrorText = text;
  return false;
}

std::string CMgmtClient::MgmtCipherHex(uint8_t* bytes, uint32_t count) {
  uint32_t length = count;
  // With no bytes the cipher is not called and the result is empty too, so "" alone does not tell
  // a failure from empty input.
  if (count > 0 && !g_CryptoService.EncryptWithMgmtKey(bytes, length, count)) return "";
  return CHexCodec::BytesToHex(length, bytes);
}
