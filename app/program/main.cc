// The server program: one windowed instance that starts and stops every interface.
#include <QApplication>

#include "app/host_app.h"
#include "app/main_frame.h"
#include "app/operator_boxes.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  application.setQuitOnLastWindowClosed(false);
  InstallOperatorMessageBoxes();
  CHostApp app;
  if (app.InitInstance()) {
    CloseOnStopSignals(app.MainFrame());
    app.Run();
  }
  return app.ExitInstance();
}
