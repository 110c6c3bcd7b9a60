// The server's interfaces in the window's order (crypto, parameters, security interface,
// reversal worker, host processing interface, the dial backup when the transport method is 1 or
// 2, POS server on the port given), from the working directory and settings of its
// environment; prints "PORT <n>" once the POS server listens and runs until it is killed. The
// crash tests kill it with SIGKILL mid-exchange.
//
//   host_link_server PORT
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "clientserver/pos_server.h"
#include "config/parameter_store.h"
#include "config/security_interface.h"
#include "dialbackup/dial_backup.h"
#include "foundation/crypto_service.h"
#include "hostlink/request_worker.h"
#include "hostlink/reverse_worker.h"
#include "hostlink/stelvar_data_interface.h"
#include "platform/allocator.h"
#include "platform/net.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  LimitAllocatorPools();
  NetRaiseDescriptorLimit();
  CReverseWorker reverser;
  CStelvarDataInterface hostInterface;
  if (!g_ParameterStore.LoadParameters() || !g_CryptoService.StartCrypto() || !g_SecurityInterface.Initialize() ||
      !reverser.Start() || !hostInterface.Start()) {
    std::fprintf(stderr, "host_link_server: the interfaces did not start\n");
    return 1;
  }
  CDialBackup dial;
  const int method = TransportMethod();
  const std::string comPort = g_ParameterStore.GetParameters().GetTable().GetParamValue(PARAM_MODEM_COM_PORT);
  if ((method == 1 || method == 2) && !dial.Start(std::atoi(comPort.c_str()))) {
    std::fprintf(stderr, "host_link_server: %s\n", dial.GetLastErrorText().c_str());
    return 1;
  }
  CPosServer server(std::atoi(argv[1]));
  if (server.Start() != 0) {
    std::fprintf(stderr, "host_link_server: the POS server did not start\n");
    return 1;
  }
  std::printf("PORT %s\n", argv[1]);
  std::fflush(stdout);
  for (;;) pause();
}
