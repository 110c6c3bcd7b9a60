// The server program: one windowed instance that starts and stops every interface.
#include <QApplication>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "app/main_frame.h"
#include "app/on_screen.h"
#include "app/operator_boxes.h"
#include "platform/allocator.h"

int main(int argc, char** argv) {
  LimitAllocatorPools();
  QApplication application(argc, argv);  // takes Qt's own options out of the arguments
  application.setQuitOnLastWindowClosed(false);
  KeepDialogsOnScreen();
  // Offscreen nobody could answer a box: the texts go to standard error, questions are answered No.
  if (QGuiApplication::platformName() != "offscreen") InstallOperatorMessageBoxes();
  std::vector<std::string> arguments;
  for (const QString& argument : QApplication::arguments().mid(1)) arguments.push_back(argument.toStdString());
  CHostApp app;
  const bool started = app.InitInstance(arguments);
  if (started) {
    CloseOnStopSignals(app.MainFrame());
    app.Run();
  }
  const int exitCode = app.ExitInstance();
  // A start that failed (a second instance too) tells whoever started the program.
  return started ? exitCode : EXIT_FAILURE;
}
