// The server program: one windowed instance that starts and stops every interface.
#include <QApplication>
#include <cstdio>
#include <string>

#include "app/host_app.h"
#include "app/main_frame.h"
#include "app/operator_boxes.h"
#include "foundation/text_helpers.h"

namespace {

const char kUsage[] =
    "usage: qrv_server [--pos-port N]\n"
    "  --pos-port N  listen for POS clients on port N instead of 9000 (a second server beside a\n"
    "                running one, for tests and local runs)\n";

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);  // takes Qt's own options out of argv
  application.setQuitOnLastWindowClosed(false);
  int posPort = CPosServer::kDefaultPort;
  const QStringList args = QApplication::arguments();
  for (int i = 1; i < args.size(); ++i) {
    const std::string arg = args[i].toStdString();
    if (arg == "--pos-port" && i + 1 < args.size() && IsAllDigits(args[i + 1].toStdString()) &&
        !args[i + 1].isEmpty() && args[i + 1].toInt() > 0 && args[i + 1].toInt() < 65536) {
      posPort = args[++i].toInt();
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  // Offscreen nobody could answer a box: the texts go to standard error, questions are answered No.
  if (QGuiApplication::platformName() != "offscreen") InstallOperatorMessageBoxes();
  CHostApp app(posPort);
  if (app.InitInstance()) {
    CloseOnStopSignals(app.MainFrame());
    app.Run();
  }
  return app.ExitInstance();
}
