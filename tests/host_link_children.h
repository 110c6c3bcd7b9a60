// The outside systems as real programs for the tests and runs that kill or load the server
// program (host_link_server): the processor host and the secure transport service on loopback,
// with the settings and merchant parameters that point the server at them. The folder's
// environment (settings, key store, working directory) is the caller's.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/parameter_store.h"
#include "config/test_params.h"
#include "platform/settings.h"
#include "standins/processor_host/processor_host.h"
#include "testsupport/child_process.h"

namespace hostlink_test {

// The merchant parameters that send requests to the transport service on 127.0.0.1, with
// certificate checks on and no dial backup; the values given are set after these.
inline bool ApplyHostParams(const std::vector<std::pair<int, std::string>>& more = {}) {
  CParamSet set;
  set.ResetToDefaults();
  CParamTable table = set.GetTable();
  std::vector<std::pair<int, std::string>> values = {{PARAM_PRIMARY_URL, "127.0.0.1"},
                                                     {PARAM_SECONDARY_URL, "127.0.0.1"},
                                                     {PARAM_VERIFY_SSL_CERTIFICATE, "Y"},
                                                     {PARAM_TRANSPORT_METHOD, "0"}};
  values.insert(values.end(), more.begin(), more.end());
  for (const auto& [number, value] : values) {
    if (!table.Find(number)->SetValue(value)) return false;
  }
  set.SetTable(table);
  return g_ParameterStore.ApplyParameters(set);
}

class OutsideSystems {
 public:
  OutsideSystems(std::string recordFile, std::string caDir) : recordFile_(std::move(recordFile)), caDir_(std::move(caDir)) {}

  // processorArgs and serviceArgs are added to each program's own, params to ApplyHostParams;
  // false from Start when either program did not come up.
  bool Start(std::vector<std::string> processorArgs = {}, std::vector<std::string> serviceArgs = {},
             const std::vector<std::pair<int, std::string>>& params = {}) {
    processorArgs.insert(processorArgs.begin(), {"--record", recordFile_});
    processor_ = std::make_unique<testsupport::ChildProcess>(PROCESSOR_HOST_PROGRAM, processorArgs);
    processorPort_ = processor_->WaitForLine("PORT ");
    if (processorPort_.empty()) return false;
    serviceArgs.insert(serviceArgs.begin(), {"--ca-dir", caDir_, "--processor", "127.0.0.1:" + processorPort_});
    serviceArgs_ = std::move(serviceArgs);
    std::string error;
    if (!StartService() || !SaveSetting("tls.trust_store", caFile_, error) ||
        !SaveSetting("transport.port", servicePort_, error)) {
      return false;
    }
    ReloadSettings();
    return g_ParameterStore.LoadParameters() && ApplyHostParams(params);
  }

  // Ends the transport service: its port refuses connections until RestartService.
  void StopService() { service_.reset(); }
  // The transport service again on its port, with a new CA in the same file; false when it did
  // not come up.
  bool RestartService() { return StartService({"--port", servicePort_}); }

  const std::string& ProcessorPort() const { return processorPort_; }
  // The processor host program, e.g. to read what it prints with --print-requests.
  testsupport::ChildProcess& Processor() { return *processor_; }
  // The transport service's CA certificate file.
  const std::string& ServiceCa() const { return caFile_; }

  // The events the processor host has recorded so far.
  std::vector<processorhost::HostEvent> Events() const { return processorhost::ReadRecordFile(recordFile_); }
  int Count(const std::string& kind) const {
    int count = 0;
    for (const auto& event : Events()) count += event.kind == kind;
    return count;
  }

 private:
  bool StartService(const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = serviceArgs_;
    args.insert(args.end(), more.begin(), more.end());
    service_ = std::make_unique<testsupport::ChildProcess>(TRANSPORT_SERVICE_PROGRAM, args);
    caFile_ = service_->WaitForLine("CA ");
    servicePort_ = service_->WaitForLine("PORT ");
    return !caFile_.empty() && !servicePort_.empty();
  }

  std::string recordFile_;
  std::string caDir_;
  std::string processorPort_;
  std::vector<std::string> serviceArgs_;
  std::string caFile_;
  std::string servicePort_;
  std::unique_ptr<testsupport::ChildProcess> processor_;
  std::unique_ptr<testsupport::ChildProcess> service_;
};

}  // namespace hostlink_test
