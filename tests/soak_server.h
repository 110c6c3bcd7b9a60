// The server under the soak, with the outside systems it talks to: the processor host and the
// secure transport service as programs, the modem with the dial-in host on a simulated line of
// COM3 (in-process, so its calls can be counted; it serves until the outage ends), and either
// the windowed program (qrv_server on Qt's offscreen platform, its merchant parameters
// downloaded from the management service program) or the interfaces without the window
// (host_link_server). With dial backup on, the merchant parameters choose Internet with dial
// backup on COM3.
//
// Changes the process's environment and settings: one per process, from one thread.
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "standins/modem/modem_standin.h"
#include "standins/pos_client/client_link.h"
#include "tests/host_link_children.h"
#include "testsupport/log_folder.h"
#include "testsupport/temp_folder.h"

namespace hostlink_test {

class SoakServer {
 public:
  static constexpr int kModemPort = 3;

  SoakServer(testsupport::TempFolder& folder, bool windowed, bool dialBackup)
      : folder_(folder), windowed_(windowed), dialBackup_(dialBackup),
        outside_(folder.File("processor.rec"), folder.File("ca")) {}

  // Everything up, the server listening on Port(); false with the reason on standard error.
  // The processor host's own arguments (e.g. its answer delay) may be given.
  bool Start(const std::vector<std::string>& serviceFaults, const std::vector<std::string>& processorArgs = {}) {
    for (const char* sub : {"config", "keys", "QUORVEL_LOGS"}) mkdir(folder_.File(sub).c_str(), 0700);
    folder_.SetEnv("QRV_CONFIG_DIR", folder_.File("config"));
    folder_.SetEnv("QRV_KEYSTORE_DIR", folder_.File("keys"));
    folder_.SetEnv("XDG_DATA_HOME", folder_.File("data"));
    folder_.SetEnv("XDG_RUNTIME_DIR", folder_.Path());
    folder_.SetEnv("QT_QPA_PLATFORM", "offscreen");
    ReloadSettings();
    const std::string method = dialBackup_ ? "1" : "0";
    if (!outside_.Start(processorArgs, serviceFaults,
                        {{PARAM_TRANSPORT_METHOD, method}, {PARAM_MODEM_COM_PORT, std::to_string(kModemPort)}})) {
      return Fail("the processor host or the transport service did not start");
    }
    const auto processorPort = static_cast<uint16_t>(std::stoi(outside_.ProcessorPort()));
    modem_ = std::make_unique<modem::ModemStandIn>(modem::ModemOptions{},
                                                   processorhost::RemoteProcessorHost("127.0.0.1", processorPort));
    const std::string socket = folder_.File("modem.sock");
    std::string error;
    if (!modem_->Start(socket) || !SaveSetting("serial.com" + std::to_string(kModemPort), "sim:" + socket, error)) {
      return Fail("the modem did not start");
    }
    if (windowed_ && !StartManagementService(method)) return Fail("the management service did not start");
    if (!WriteTrustStore() || !SaveSetting("tls.trust_store", folder_.File("trust.pem"), error)) {
      return Fail("the trust store could not be written");
    }
    ReloadSettings();

    if (!windowed_) {
      server_ = std::make_unique<testsupport::ChildProcess>(HOST_LINK_SERVER_PROGRAM,
                                                            std::vector<std::string>{std::to_string(port_)});
      return !server_->WaitForLine("PORT ", 30000).empty() || Fail("host_link_server did not start");
    }
    server_ = std::make_unique<testsupport::ChildProcess>(
        QRV_SERVER_PROGRAM, std::vector<std::string>{"--pos-port", std::to_string(port_)});
    return testsupport::LogHas("Interfaces initialized successfully.", 60000) || Fail("qrv_server did not start");
  }

  // The Internet path fails: the transport service's port refuses every connection, so the
  // records go out by modem.
  void CutInternet() { outside_.StopService(); }
  // The transport service back on its port (with a new certificate authority), and the modem's
  // cable cut: a call stays up while records keep coming, and while one is up every record goes
  // to the modem, so only the end of the dial path brings the load back to the Internet.
  bool EndOutage() {
    const bool restored = outside_.RestartService() && WriteTrustStore();
    modem_->Disconnect();
    return restored;
  }

  int Port() const { return port_; }
  pid_t Pid() const { return server_->Pid(); }
  const OutsideSystems& Outside() const { return outside_; }
  modem::ModemLog ModemSeen() { return modem_->Seen(); }

  // Ends the server (the window closes as on File, Exit), then the modem.
  void Stop() {
    server_.reset();
    modem_.reset();
  }

 private:
  static bool Fail(const char* what) {
    std::fprintf(stderr, "soak: %s\n", what);
    return false;
  }

  // The management service with the parameter set to download, and the settings that find it.
  bool StartManagementService(const std::string& method) {
    const std::vector<std::string> params = {"6=127.0.0.1", "7=127.0.0.1", "14=N", "15=Y",
                                             "17=" + method, "18=" + std::to_string(kModemPort)};
    std::vector<std::string> args = {"--cert-dir", folder_.File("mgmt-ca")};
    for (const std::string& param : params) args.insert(args.end(), {"--param", param});
    mgmt_ = std::make_unique<testsupport::ChildProcess>(MANAGEMENT_SERVICE_PROGRAM, args);
    const std::string line = mgmt_->WaitForLine("management service on ");
    const size_t port = line.find(" port ");
    const size_t ca = line.find("trust store ");
    if (port == std::string::npos || ca == std::string::npos) return false;
    mgmtCa_ = line.substr(ca + 12);
    std::string error;
    return SaveSetting("mgmt.primary_host", "127.0.0.1", error) &&
           SaveSetting("mgmt.secondary_host", "127.0.0.1", error) &&
           SaveSetting("mgmt.port", std::to_string(std::stoi(line.substr(port + 6))), error);
  }

  // One trust store naming the transport service's CA and the management service's.
  bool WriteTrustStore() {
    const std::string path = folder_.File("trust.pem");
    const std::string next = path + ".new";
    std::ofstream(next) << testsupport::FileText(outside_.ServiceCa())
                        << (mgmtCa_.empty() ? std::string() : testsupport::FileText(mgmtCa_));
    return std::rename(next.c_str(), path.c_str()) == 0;
  }

  testsupport::TempFolder& folder_;
  const bool windowed_;
  const bool dialBackup_;
  const int port_ = posclient::PickFreePort();
  OutsideSystems outside_;
  std::unique_ptr<modem::ModemStandIn> modem_;
  std::unique_ptr<testsupport::ChildProcess> mgmt_;
  std::string mgmtCa_;
  std::unique_ptr<testsupport::ChildProcess> server_;
};

}  // namespace hostlink_test
