// One operation against the secure transport service and its outcome: a ping of one service
// host, a service discovery that stores the hosts it finds in ping order in g_HostList, or the
// sending of one record's host request over a client the caller opened.
//
// A session is made on the stack of the thread that runs the operation and used by that thread
// only. Several sessions may run at once on different threads: each makes its own clients and
// shares only the host list (its own lock), the log, copies of the parameter set, the security
// interface (read only) and the posted window messages.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

class CDatawireClient;
class CTransaction;

// The outcome of a transport operation: a plain value, copied whole.
struct CTransportResult {
  CTransportResult() = default;
  CTransportResult(std::string payload, std::string errorText, int32_t errorCode, bool hostError)
      : Payload(std::move(payload)),
        ErrorText(std::move(errorText)),
        ErrorCode(errorCode),
        HostError(hostError) {}

  std::string Payload;    // the host's reply payload after a successful send, else empty
  std::string ErrorText;  // the client's last error text, or the discovery attempt texts
  int32_t ErrorCode = -1; // the client's last error code after a failure; -1 when none yet
  bool HostError = false; // the service answered but reported an error
};

class CTransportSession {
 public:
  CTransportSession();
  CTransportSession(const CTransportSession&) = delete;
  CTransportSession& operator=(const CTransportSession&) = delete;
  virtual ~CTransportSession();

  // Connects to the host, pings it and answers the round trip in milliseconds plus the time the
  // service reported, or -1 (the failure is in the result; a connect failure is logged).
  int PingServer(const std::string& host);

  // Connects to the primary discovery URL (parameter 6), else the secondary (parameter 7), asks
  // for the service hosts, pings each and stores the ones that answered in ascending ping time
  // in g_HostList. True when at least one host answered and the list was replaced; otherwise the
  // list is left as it was and the failure is in the result.
  bool ServiceDiscovery();

  // Sends the record's host request over the caller's connected client (one retry on a
  // retryable error unless the record is a debit sale or return) and disconnects the client.
  // True with the reply payload in the result; false with the client's failure in it. The
  // client's IsResponseOutstanding stays readable afterwards.
  bool SendRequest(CDatawireClient& client, const CTransaction& record);

  CTransportResult GetResult() const { return result_; }

 private:
  // The result becomes ("", the client's last error text and code, its host-error flag).
  void TakeFailure(const CDatawireClient& client);

  CTransportResult result_;
};
