// The outside systems as real programs for the tests and runs that kill or load the server
// program (host_link_server): the processor host and the secure transport service on loopback,
// with the settings and merchant parameters that point the server at them. The folder's
// environment (settings, key store, working directory) is the caller's.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "config/parameter_store.h"
#include "config/test_params.h"
#include "platform/settings.h"
#include "standins/processor_host/processor_host.h"
#include "testsupport/child_process.h"

namespace hostlink_test {

// The merchant parameters that send requests to the transport service on 127.0.0.1, with
// certificate checks on and no dial backup.
inline bool ApplyHostParams() {
  CParamSet set;
  set.ResetToDefaults();
  CParamTable table = set.GetTable();
  const std::pair<int, const char*> values[] = {{PARAM_PRIMARY_URL, "127.0.0.1"},
                                                {PARAM_SECONDARY_URL, "127.0.0.1"},
                                                {PARAM_VERIFY_SSL_CERTIFICATE, "Y"},
                                                {PARAM_TRANSPORT_METHOD, "0"}};
  for (const auto& [number, value] : values) {
    if (!table.Find(number)->SetValue(value)) return false;
  }
  set.SetTable(table);
  return g_ParameterStore.ApplyParameters(set);
}

class OutsideSystems {
 public:
  // processorArgs and serviceArgs are added to each program's own; false from Start when either
  // did not come up.
  OutsideSystems(std::string recordFile, std::string caDir) : recordFile_(std::move(recordFile)), caDir_(std::move(caDir)) {}

  bool Start(std::vector<std::string> processorArgs = {}, std::vector<std::string> serviceArgs = {}) {
    processorArgs.insert(processorArgs.begin(), {"--record", recordFile_});
    processor_ = std::make_unique<testsupport::ChildProcess>(PROCESSOR_HOST_PROGRAM, processorArgs);
    const std::string processorPort = processor_->WaitForLine("PORT ");
    if (processorPort.empty()) return false;
    serviceArgs.insert(serviceArgs.begin(), {"--ca-dir", caDir_, "--processor", "127.0.0.1:" + processorPort});
    service_ = std::make_unique<testsupport::ChildProcess>(TRANSPORT_SERVICE_PROGRAM, serviceArgs);
    const std::string ca = service_->WaitForLine("CA ");
    const std::string servicePort = service_->WaitForLine("PORT ");
    std::string error;
    if (servicePort.empty() || !SaveSetting("tls.trust_store", ca, error) ||
        !SaveSetting("transport.port", servicePort, error)) {
      return false;
    }
    ReloadSettings();
    return g_ParameterStore.LoadParameters() && ApplyHostParams();
  }

  // The events the processor host has recorded so far.
  std::vector<processorhost::HostEvent> Events() const { return processorhost::ReadRecordFile(recordFile_); }
  int Count(const std::string& kind) const {
    int count = 0;
    for (const auto& event : Events()) count += event.kind == kind;
    return count;
  }

 private:
  std::string recordFile_;
  std::string caDir_;
  std::unique_ptr<testsupport::ChildProcess> processor_;
  std::unique_ptr<testsupport::ChildProcess> service_;
};

}  // namespace hostlink_test
