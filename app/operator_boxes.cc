/*
 * Shows operator messages as modal Qt boxes and turns stop signals into a window close. Each
 * running box sits on a shared stack, so a stop can cancel it from outside its event loop. The
 * signal handler only writes a byte to a pipe; a notifier on the window thread drains it, has open
 * boxes answered and closes the window.
 */
#include "app/operator_boxes.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QSocketNotifier>
#include <vector>

#include "app/app_texts.h"
#include "platform/message_box.h"

namespace {

int g_signalPipe[2] = {-1, -1};
std::vector<QPointer<QMessageBox>> g_openBoxes;  // innermost last

// Shows the box modally; the end of the program may close it meanwhile.
int RunBox(QMessageBox& box) {
  g_openBoxes.emplace_back(&box);
  const int result = box.exec();
  g_openBoxes.pop_back();
  return result;
}

void CloseOpenBoxes() {
  // done() only ends a box's event loop; RunBox pops the entry once exec returns, so the list
  // keeps its length during this walk.
  for (auto box = g_openBoxes.rbegin(); box != g_openBoxes.rend(); ++box) {
    if (*box != nullptr) (*box)->done(QMessageBox::Cancel);
  }
}

int ShowOperatorBox(const std::string& text, unsigned buttons) {
  QWidget* owner = QApplication::activeModalWidget();
  if (owner == nullptr) owner = QApplication::activeWindow();
  const QString body = QString::fromStdString(text);
  if ((buttons & MB_TYPEMASK) == MB_YESNO) {
    const auto icon = (buttons & MB_ICONQUESTION) != 0 ? QMessageBox::Question : QMessageBox::Warning;
    QMessageBox box(icon, kApplicationTitle, body, QMessageBox::Yes | QMessageBox::No, owner);
    // The Cancel given by CloseOpenBoxes is not Yes, so a question closed by a stop counts as
    // IDNO.
    return RunBox(box) == QMessageBox::Yes ? IDYES : IDNO;
  }
  QMessageBox box(QMessageBox::Warning, kApplicationTitle, body, QMessageBox::Ok, owner);
  RunBox(box);
  return IDOK;
}

void OnStopSignal(int) {
  const char byte = 1;
  // Only an async-signal-safe write here; the window thread does the rest.
  [[maybe_unused]] ssize_t written = write(g_signalPipe[1], &byte, 1);
}

}  // namespace

void InstallOperatorMessageBoxes() { SetMessageBoxHandler(ShowOperatorBox, CloseOpenBoxes); }

void CloseOnStopSignals(QWidget* mainWindow) {
  // Non-blocking at both ends: the handler cannot stall on a full pipe, and the draining loop ends
  // once the pipe is empty.
  if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, mainWindow);
  QPointer<QWidget> window(mainWindow);
  QObject::connect(notifier, &QSocketNotifier::activated, mainWindow, [window] {
    char bytes[16];
    while (read(g_signalPipe[0], bytes, sizeof bytes) > 0) {
    }
    // Whatever box is open must not hold the end: it is answered safely, then File, Exit runs.
    AnswerMessageBoxesSafely();
    if (window != nullptr) window->close();
  });
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}
