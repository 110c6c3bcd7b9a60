#include "app/operator_boxes.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QSocketNotifier>

#include "app/app_texts.h"
#include "platform/message_box.h"

namespace {

int g_signalPipe[2] = {-1, -1};

void OnStopSignal(int) {
  const char byte = 1;
  // Only an async-signal-safe write here; the window thread does the rest.
  [[maybe_unused]] ssize_t written = write(g_signalPipe[1], &byte, 1);
}

}  // namespace

void InstallOperatorMessageBoxes() {
  SetMessageBoxHandler([](const std::string& text, unsigned buttons) {
    QWidget* owner = QApplication::activeModalWidget();
    if (owner == nullptr) owner = QApplication::activeWindow();
    const QString body = QString::fromStdString(text);
    if ((buttons & MB_TYPEMASK) == MB_YESNO) {
      const auto icon = (buttons & MB_ICONQUESTION) != 0 ? QMessageBox::Question : QMessageBox::Warning;
      QMessageBox box(icon, kApplicationTitle, body, QMessageBox::Yes | QMessageBox::No, owner);
      return box.exec() == QMessageBox::Yes ? IDYES : IDNO;
    }
    QMessageBox box(QMessageBox::Warning, kApplicationTitle, body, QMessageBox::Ok, owner);
    box.exec();
    return IDOK;
  });
}

void CloseOnStopSignals(QWidget* mainWindow) {
  if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, mainWindow);
  QPointer<QWidget> window(mainWindow);
  QObject::connect(notifier, &QSocketNotifier::activated, mainWindow, [window] {
    char bytes[16];
    while (read(g_signalPipe[0], bytes, sizeof bytes) > 0) {
    }
    if (window != nullptr) window->close();
  });
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}
