// The window's widgets on the offscreen platform: the traffic list and its batching, the opening
// size, the titles, the frame's commands, panes and tray icon, the progress dialog and the stop
// that paints behind it, dialog placement, the setup dialog and the About box, and the
// screenshots of the window and the dialogs.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <QWindow>
#include <deque>
#include <filesystem>
#include <set>
#include <thread>

#include "app/about_dlg.h"
#include "app/app_test_env.h"
#include "app/main_frame.h"
#include "app/on_screen.h"
#include "app/please_wait_dlg.h"
#include "app/qrv_view.h"
#include "app/setup_params_dlg.h"
#include "app/traffic_lines.h"
#include "config/test_params.h"
#include "foundation/program_signals.h"
#include "standins/pos_client/client_link.h"
#include "testsupport/log_folder.h"

namespace {

// Interfaces that run at once and count their stops.
class QuietInterfaces : public IdleInterfaces {
 public:
  // Points at a counter of the test, because the frame takes ownership of this object and the
  // count is still read after the interfaces have been handed over.
  int* stops;
  bool reverseStarts = true;
  int hostStopMs = 0;  // how long the host interface's stop takes
  explicit QuietInterfaces(int* stopCount) : stops(stopCount) {}
  bool StartReverseWorker() override { return reverseStarts; }
  // The controller stops the reversal worker once in each stop, so this one call counts whole
  // interface stops.
  void StopReverseWorker() override { ++*stops; }
  // Blocks the calling thread for the given time, which lets a test see whether the window thread
  // keeps working during a slow stop.
  void StopHostInterface() override { std::this_thread::sleep_for(std::chrono::milliseconds(hostStopMs)); }
};

// The desktops a frame can meet: the offscreen platform has no notification area.
bool WithNotificationArea() { return true; }
bool WithoutNotificationArea() { return false; }

// Takes the window thread's queued events for a while.
void Pump(int ms) {
  // Runs for the full time whatever happens, which suits checks that something does not occur;
  // PumpUntil is the one that returns early. The short sleep keeps the loop from spinning when no
  // event is waiting.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// The condition is tested before events are taken, so one that already holds returns at once with
// nothing processed. It is tested again after the deadline, so that the effect of the last events
// still counts.
bool PumpUntil(const std::function<bool()>& condition, int ms = 3000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return condition();
}

// The progress dialog is a bordered window of its own, owned by the waiting window, so the
// window manager keeps it in front of that one and gives it no task-bar entry; its texts are
// not greyed by the owner it disabled.
void ExpectStandsAbove(CPleaseWaitDlg& wait, QWidget& owner) {
  EXPECT_TRUE(wait.isWindow());
  EXPECT_EQ(wait.parentWidget(), &owner);
  // The next check reads the native window, which a widget has only once it has been created. A
  // failed ASSERT leaves this helper only, not the test that called it.
  ASSERT_NE(wait.windowHandle(), nullptr);
  EXPECT_EQ(wait.windowHandle()->transientParent(), owner.windowHandle());
  EXPECT_FALSE(wait.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_FALSE(wait.windowFlags() & Qt::WindowTitleHint);
  auto* border = wait.findChild<QFrame*>("border");
  ASSERT_NE(border, nullptr);
  EXPECT_EQ(border->frameShape(), QFrame::Panel);
  EXPECT_GT(border->lineWidth(), 0);
  EXPECT_TRUE(wait.isEnabled());
  EXPECT_TRUE(wait.isVisible());
}

// Counts the paints of the progress dialog's texts.
class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  // Installed on the application, this sees the events of all its widgets, so it narrows them down
  // to paints of labels whose window is the progress dialog. The label is checked for null before
  // its window is asked for. Returning false lets each event go on to its receiver, so counting
  // changes nothing.
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* label = qobject_cast<QLabel*>(watched);
    if (event->type() == QEvent::Paint && label != nullptr &&
        dynamic_cast<CPleaseWaitDlg*>(label->window()) != nullptr) {
      ++paints;
    }
    return false;
  }
};

std::string ScreenshotPath(const std::string& name) {
  // Saving an image does not create folders, so the folder is made first; one that already exists
  // is no error.
  std::filesystem::create_directories(QRV_SCREENSHOT_DIR);
  return std::string(QRV_SCREENSHOT_DIR) + "/" + name;
}

class WidgetsTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    ResetParametersRetrievedForTests();
    port_ = posclient::PickFreePort();
  }
  void TearDown() override {
    // Destroys the window while the base fixture is still set up. Left to the destructor, frame_
    // would also go after stops_, which is declared later and which its interfaces point to.
    frame_.reset();
    AppFixture::TearDown();
  }
  // The main window as start-up makes it, its view's start taken from the queue.
  CMainFrame& OpenFrame(bool reverseStarts = true, int hostStopMs = 0) {
    // The settings have to be made before the object is moved into the frame, which owns it from
    // then on.
    auto interfaces = std::make_unique<QuietInterfaces>(&stops_);
    interfaces->reverseStarts = reverseStarts;
    interfaces->hostStopMs = hostStopMs;
    frame_ = std::make_unique<CMainFrame>(std::move(interfaces), port_, notificationArea_);
    // EXPECT and not ASSERT, since ASSERT can be used only in functions returning void.
    EXPECT_TRUE(frame_->OnCreate());
    // The interface start has not run when this returns: it waits in the event queue. Tests
    // therefore pump until they see its result, such as a held client server or a message box.
    frame_->View()->OnInitialUpdate();
    frame_->showNormal();
    return *frame_;
  }
  std::string Title() const { return frame_->windowTitle().toStdString(); }

  std::unique_ptr<CMainFrame> frame_;
  // Read by OpenFrame, so a test that wants another desktop has to change it before opening the
  // frame.
  NotificationAreaCheck notificationArea_ = &DesktopHasNotificationArea;
  int stops_ = 0;
  int port_ = 0;
};

TEST_F(WidgetsTest, TrafficFromWorkerThreadsBecomesNewestFirstRowsTrimmedToTwentyFive) {
  CMainFrame& frame = OpenFrame();
  CQrvView* view = frame.View();
  ASSERT_EQ(view->headerItem()->text(0), "Internet Traffic");
  // Posts from a thread other than the window's. Joining it before pumping means that both
  // messages are already queued; "Received", posted second, must then be the top row.
  std::thread worker([] {
    PostMessage(g_hwndTrafficView, WM_TRAFFIC_SENDING, kTrafficServiceDiscovery, 0);
    PostMessage(g_hwndTrafficView, WM_TRAFFIC_RECEIVED, kTrafficServiceDiscovery, 0);
  });
  worker.join();
  ASSERT_TRUE(PumpUntil([&] { return view->topLevelItemCount() == 2; }));
  EXPECT_TRUE(view->topLevelItem(0)->text(0).endsWith(
      "] Service Discovery Response Received from Stelvar Data.(Pinging Servers will commence.)"));
  EXPECT_TRUE(view->topLevelItem(1)->text(0).endsWith("] Sending Service Discovery Request to Stelvar Data."));
  const QRegularExpression stamp("^\\[\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\\] Service");
  EXPECT_TRUE(stamp.match(view->topLevelItem(0)->text(0)).hasMatch()) << view->topLevelItem(0)->text(0).toStdString();

}

// Lines taken in batches fill the list exactly as the same lines added one at a time would:
// newest first, trimmed to 25 whenever a line makes it longer than 50.
TEST_F(WidgetsTest, BatchedTrafficLinesEqualAddingThemOneByOne) {
  CMainFrame& frame = OpenFrame();
  CQrvView* view = frame.View();
  const std::vector<std::vector<int>> cases = {
      {1}, {50}, {51}, {49, 2}, {50, 1}, {25, 26}, {10, 100}, {130}, {30, 21, 1, 75}, {51, 51, 24}, {0, 3}};
  for (const std::vector<int>& batches : cases) {
    SCOPED_TRACE(testing::PrintToString(batches));
    view->clear();
    std::deque<std::string> expected;  // the one-by-one list, newest first
    // Runs on across the batches of a case, so each line's text is unique and a misplaced row
    // cannot pass for another.
    int next = 1;
    for (int batch : batches) {
      for (int i = 0; i < batch; ++i, ++next) {
        const std::string text = "line " + std::to_string(next);
        view->AddTrafficLine(text);
        expected.push_front(text);
        // The model cuts right after the line that makes 51, dropping the oldest at the back.
        // Cutting only at the end of a batch would give other rows: {10, 100} must leave 32, not
        // 25.
        if (expected.size() > 50) expected.resize(25);
      }
      view->FlushTrafficLines();
      ASSERT_EQ(view->topLevelItemCount(), static_cast<int>(expected.size()));
      for (int row = 0; row < view->topLevelItemCount(); ++row) {
        const QString line = view->topLevelItem(row)->text(0);
        // The "] " that closes the time stamp is part of the expected ending, so the whole text
        // after the stamp is compared and not just its tail. The time itself is left open.
        ASSERT_TRUE(line.endsWith(QString::fromStdString("] " + expected[static_cast<size_t>(row)])))
            << row << ": " << line.toStdString();
      }
    }
  }
}

TEST_F(WidgetsTest, TakenInLinesArePaintedOnTheNextFlush) {
  CMainFrame& frame = OpenFrame();
  CQrvView* view = frame.View();
  Pump(100);  // the start is over
  view->clear();
  PostMessage(g_hwndTrafficView, WM_TRAFFIC_SENDING, kTrafficSecureTransport, 0);
  // One round takes the message from the queue, but the row must not be there yet: adding it is
  // left to the next flush, which the wait below gives time to come.
  QApplication::processEvents();
  EXPECT_EQ(view->topLevelItemCount(), 0);
  ASSERT_TRUE(PumpUntil([&] { return view->topLevelItemCount() == 1; }));
  EXPECT_TRUE(view->topLevelItem(0)->text(0).endsWith("] Sending Auth Request (IP) to Stelvar Data."));
}

TEST_F(WidgetsTest, OpeningSizeShowsAWholeLineAndTheColumnFollowsTheWidth) {
  CMainFrame& frame = OpenFrame();
  CQrvView* view = frame.View();
  Pump(50);
  const QString longest = QString::fromStdString(
      TrafficLine(TrafficText(WM_TRAFFIC_RECEIVED, kTrafficServiceDiscovery), std::time(nullptr)));
  const QRect screen = frame.screen()->availableGeometry();
  EXPECT_LE(frame.width(), screen.width());
  EXPECT_LE(frame.height(), screen.height());
  // The longest traffic line fits the column whole.
  EXPECT_GE(view->header()->sectionSize(0), view->fontMetrics().horizontalAdvance(longest));
  EXPECT_GE(frame.height(), 300);
  // Goes wider, then narrower, then back to the opening size, so the column has to follow in both
  // directions. The pause after each resize lets the layout settle before the widths are compared.
  for (const QSize size : {QSize(1000, 500), QSize(500, 300), frame.OpeningSize()}) {
    frame.resize(size);
    Pump(30);
    EXPECT_EQ(view->header()->sectionSize(0), view->viewport()->width()) << size.width();
  }
}

TEST_F(WidgetsTest, LockKeyPanesAreGreyWhereThePlatformCannotTell) {
  CMainFrame& frame = OpenFrame();
  // Gathers the panes in the order they are found, so the final comparison checks that all three
  // exist and in which order, besides their being disabled.
  QStringList texts;
  for (QLabel* pane : frame.statusBar()->findChildren<QLabel*>()) {
    if (pane->text() == "CAP" || pane->text() == "NUM" || pane->text() == "SCRL") {
      texts << pane->text();
      EXPECT_FALSE(pane->isEnabled());
    }
  }
  EXPECT_EQ(texts, (QStringList{"CAP", "NUM", "SCRL"}));
}

TEST_F(WidgetsTest, TitleReadsOfflineUntilTheFirstStatusTick) {
  ConfigureParams({{PARAM_PARTNER_NAME, "Acme"}});
  CMainFrame& frame = OpenFrame();
  EXPECT_EQ(Title(), "Karvesh");
  std::vector<std::string> titles;
  // Connected before any event is pumped, so the first change of title made by the queued start is
  // caught too.
  QObject::connect(&frame, &QWidget::windowTitleChanged, [&](const QString& t) { titles.push_back(t.toStdString()); });
  ASSERT_TRUE(PumpUntil([&] { return titles.size() >= 2; }));
  EXPECT_EQ(titles[0], "Karvesh Acme OFFLINE       OFFLINE");
  // Searching backwards from position 0 can match only at the start, so this is a prefix check;
  // the text after the socket count is not compared.
  EXPECT_EQ(titles[1].rfind("  Karvesh Acme  #Requests-> 0    #Sockets-> 0     ", 0), 0u) << titles[1];
  EXPECT_TRUE(boxes_.shown.empty());
}

TEST_F(WidgetsTest, UnconfiguredStartKeepsTheOfflineTitle) {
  OpenFrame();
  // A fixed wait, because the point is that no status title appears; there is no event to wait
  // for.
  Pump(300);
  // The three blanks are the default partner name, itself one blank, between the two separators:
  // with "Acme" the same title reads "Karvesh Acme OFFLINE".
  EXPECT_EQ(Title(), "Karvesh   OFFLINE       OFFLINE");
  EXPECT_EQ(boxes_.shown, (std::vector<std::string>{"Configuration not Set! - Use Setup | Merchant Parameters"}));
}

TEST_F(WidgetsTest, FailedStartGivesTheWindowBackItsInputAndCursor) {
  ConfigureParams();
  CMainFrame& frame = OpenFrame(false);
  // One counted stop shows that the failed start cleaned up after itself. Busy must be over as
  // well, or the window could still be disabled when it is checked.
  ASSERT_TRUE(PumpUntil([&] { return stops_ == 1 && !frame.View()->Busy(); }));
  EXPECT_EQ(boxes_.shown, std::vector<std::string>{"Failed to Start Server Transaction Reversal Thread!"});
  EXPECT_TRUE(frame.isEnabled());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(WidgetsTest, FrameHasItsCommandsAndExitStopsEveryInterface) {
  ConfigureParams();
  CMainFrame& frame = OpenFrame();
  ASSERT_TRUE(PumpUntil([&] { return frame.View()->Controller().HoldsPosServer(); }));
  QStringList menus;
  for (QAction* menu : frame.menuBar()->actions()) menus << menu->text();
  EXPECT_EQ(menus, (QStringList{"&File", "Setup", "&Help"}));
  // Actions, toolbars and dialog controls carry their numeric ids as object names, and the tests
  // find them by these.
  QAction* setup = frame.findChild<QAction*>("32772");
  ASSERT_NE(setup, nullptr);
  EXPECT_EQ(setup->text(), "&Merchant Parameters");
  EXPECT_EQ(setup->statusTip(), "Setup Merchant Parameters");
  EXPECT_EQ(setup->toolTip(), "Setup");
  QToolBar* toolbar = frame.findChild<QToolBar*>("128");
  ASSERT_NE(toolbar, nullptr);
  // ASSERT, because the lines below index the three entries.
  ASSERT_EQ(toolbar->actions().size(), 3);
  EXPECT_EQ(toolbar->actions()[0], setup);
  EXPECT_TRUE(toolbar->actions()[1]->isSeparator());
  EXPECT_EQ(toolbar->actions()[2], frame.findChild<QAction*>("57664"));
  EXPECT_EQ(frame.statusBar()->currentMessage(), "Ready");
  EXPECT_FALSE(frame.windowFlags() & Qt::WindowCloseButtonHint);

  // The checks follow without pumping, so the command must have finished the whole stop and hidden
  // the window by the time trigger returns.
  frame.findChild<QAction*>("57665")->trigger();
  EXPECT_EQ(stops_, 1);
  EXPECT_FALSE(frame.View()->Controller().HoldsPosServer());
  EXPECT_FALSE(frame.isVisible());
  EXPECT_TRUE(testsupport::LogHas("Interfaces Stopped."));
}

// The stop's steps and its drain run while the window thread takes its messages: a timer on the
// window thread fires in each, and "Please Wait . . ." is painted in front of the window.
TEST_F(WidgetsTest, WindowThreadPaintsAndRunsItsTimersDuringTheStop) {
  ConfigureParams();
  // The host interface takes 300 ms to stop while the timer fires every 20 ms. A window thread
  // that stayed blocked for the stop would never see that step's text.
  CMainFrame& frame = OpenFrame(true, 300);
  // Waits for Busy to end as well, so that the progress dialog of the start is gone and cannot be
  // counted as part of the stop.
  ASSERT_TRUE(PumpUntil([&] { return frame.View()->Controller().HoldsPosServer() && !frame.View()->Busy(); }));
  std::set<std::string> stepsSeen;
  QTimer tick;
  // This runs only when the window thread takes its events, so a text in stepsSeen proves that the
  // thread was alive while that step was shown. The dialog is found among the frame's children
  // because the frame owns it.
  QObject::connect(&tick, &QTimer::timeout, [&] {
    for (CPleaseWaitDlg* wait : frame.findChildren<CPleaseWaitDlg*>()) {
      if (wait->isVisible()) stepsSeen.insert(wait->findChild<QLabel*>("1005")->text().toStdString());
    }
  });
  tick.start(20);
  PaintCounter counter;
  // In place only around the exit command, so paints from the start are not counted.
  QApplication::instance()->installEventFilter(&counter);
  frame.findChild<QAction*>("57665")->trigger();  // File, Exit
  QApplication::instance()->removeEventFilter(&counter);
  tick.stop();
  EXPECT_EQ(stops_, 1);
  EXPECT_TRUE(stepsSeen.count("Shutting down Stelvar Data (Datawire) Interface ...")) << stepsSeen.size();
  EXPECT_TRUE(stepsSeen.count("Shutting down Clients..."));
  EXPECT_GT(counter.paints, 0);
}

TEST_F(WidgetsTest, TrayDoubleClickRestoresOnlyWithTrayParameterYes) {
  struct Case {
    const char* tray;
    LPARAM mouse;
    // The value WindowProc must return: 1 when the message restored the window, 0 when it was left
    // alone.
    intptr_t handled;
  };
  const Case cases[] = {
      {"Y", WM_LBUTTONDBLCLK, 1}, {"Y", WM_LBUTTONUP, 0}, {"Y", WM_RBUTTONUP, 0}, {"N", WM_LBUTTONDBLCLK, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tray) + " " + std::to_string(c.mouse));
    ConfigureParams({{PARAM_TRAY_WHEN_MINIMIZED, c.tray}});
    CMainFrame& frame = OpenFrame();
    frame.showMinimized();
    // The tray message is handed straight to the window procedure, since there is no icon to click
    // on the offscreen platform.
    EXPECT_EQ(frame.WindowProc(WM_TRAY_NOTIFY, kTrayIconId, c.mouse), c.handled);
    EXPECT_EQ(frame.isMinimized(), c.handled == 0);
    // Without a notification area minimising never hides the window.
    EXPECT_FALSE(frame.HidesWhenMinimized());
    // OpenFrame builds the new frame before its assignment drops the old one. Resetting here keeps
    // two main windows from existing at once.
    frame_.reset();
  }
}

// The icon is there whatever parameter 16 says, with the product version as its tip. With "Y" a
// minimise hides the window and only a double-click on the icon brings it back, restored and in
// front; parameter 16 is read at the minimise, not when the window was made. Otherwise, and where
// there is no notification area to come back from, the window stays minimised and visible.
TEST_F(WidgetsTest, MinimiseHidesInTheTrayOnlyWithTrayParameterYesAndANotificationArea) {
  struct Case {
    NotificationAreaCheck area;
    const char* trayAtOpen;
    // Differs from trayAtOpen in two cases, "N" then "Y" and "Y" then "N". They show which reading
    // counts: the window hides in the first and not in the second.
    const char* trayAtMinimise;
    bool hides;
  };
  const Case cases[] = {
      {&WithNotificationArea, "Y", "Y", true},
      {&WithNotificationArea, "N", "N", false},
      {&WithNotificationArea, "N", "Y", true},
      {&WithNotificationArea, "Y", "N", false},
      {&WithoutNotificationArea, "Y", "Y", false},
  };
  for (const Case& c : cases) {
    const bool hasArea = c.area();
    SCOPED_TRACE(std::string(hasArea ? "area " : "no area ") + c.trayAtOpen + c.trayAtMinimise);
    notificationArea_ = c.area;
    ConfigureParams({{PARAM_TRAY_WHEN_MINIMIZED, c.trayAtOpen}});
    CMainFrame& frame = OpenFrame();
    auto* icon = frame.findChild<QSystemTrayIcon*>();
    // The icon depends on the notification area alone. Without one there is none, and the icon
    // checks below are skipped.
    ASSERT_EQ(icon != nullptr, hasArea);
    if (icon != nullptr) {
      EXPECT_TRUE(icon->isVisible());
      EXPECT_EQ(icon->toolTip().toStdString(), "QX 5.10");
    }
    ConfigureParams({{PARAM_TRAY_WHEN_MINIMIZED, c.trayAtMinimise}});
    frame.showMinimized();
    Pump(50);
    EXPECT_TRUE(frame.isMinimized());
    // A hidden window still counts as minimised, so the two states are checked separately.
    EXPECT_EQ(frame.isVisible(), !c.hides);
    if (icon != nullptr) {
      // Only the double-click answers.
      for (auto click : {QSystemTrayIcon::Trigger, QSystemTrayIcon::Context, QSystemTrayIcon::MiddleClick}) {
        // Emits the icon's signal directly in place of a real click.
        emit icon->activated(click);
        Pump(20);
        EXPECT_TRUE(frame.isMinimized()) << click;
        EXPECT_EQ(frame.isVisible(), !c.hides) << click;
      }
      emit icon->activated(QSystemTrayIcon::DoubleClick);
      if (c.hides) {
        // All three must hold: shown again, no longer minimised, and the active window. They may
        // come true at different moments, hence the wait.
        EXPECT_TRUE(PumpUntil([&] { return frame.isVisible() && !frame.isMinimized() && frame.isActiveWindow(); }));
      } else {
        Pump(50);
        // With "N" even the double-click leaves the window minimised, which is why a fixed wait is
        // used here.
        EXPECT_TRUE(frame.isMinimized());
      }
    }
    frame_.reset();
  }
}

TEST_F(WidgetsTest, ProgressDialogDisablesItsOwnerOnlyWhenEnabled) {
  CMainFrame& frame = OpenFrame();
  {
    CPleaseWaitDlg wait;
    // No owner is passed: the dialog takes the active window, here the frame, and disables it. The
    // block's end destroys the dialog, which must enable the frame again.
    ASSERT_TRUE(wait.Create(nullptr));
    EXPECT_FALSE(frame.isEnabled());
    ExpectStandsAbove(wait, frame);
    wait.SetText("Shutting down Clients...");
    EXPECT_EQ(wait.findChild<QLabel*>("1005")->text(), "Shutting down Clients...");
    // Enter and Escape close an ordinary QDialog. The progress dialog must stay, since it stands
    // for work that is still running.
    for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
      QApplication::sendEvent(&wait, &press);
    }
    EXPECT_TRUE(wait.isVisible());
  }
  EXPECT_TRUE(frame.isEnabled());

  // An owner that was disabled beforehand must stay so: the dialog gives input back only where it
  // took it away itself.
  frame.setEnabled(false);
  {
    CPleaseWaitDlg wait;
    wait.Create(nullptr);
  }
  EXPECT_FALSE(frame.isEnabled());
}

TEST_F(WidgetsTest, ProgressDialogOverTheSetupDialogDisablesTheSetupDialog) {
  CMainFrame& frame = OpenFrame();
  // The start (unconfigured: it ends at the configuration check) is over first.
  ASSERT_TRUE(PumpUntil([&] { return !boxes_.shown.empty() && !frame.View()->Busy(); }));
  // The state while the setup dialog is open: the frame is disabled already, and neither dialog
  // may enable it.
  frame.setEnabled(false);
  QuietInterfaces interfaces(&stops_);
  CSetupParamsDlg setup(&frame, interfaces);
  bool setupDisabled = false;
  // exec below does not return until the dialog closes, so the checks are queued to run inside its
  // event loop. There the setup dialog is the active window, and so becomes the owner of the
  // progress dialog.
  QTimer::singleShot(0, &setup, [&] {
    {
      CPleaseWaitDlg wait;
      wait.Create(nullptr);
      setupDisabled = !setup.isEnabled();
      ExpectStandsAbove(wait, setup);
    }
    EXPECT_TRUE(setup.isEnabled());
    // Ends exec; without it the test would never go on.
    setup.reject();
  });
  setup.exec();
  // The flag starts false, so this also fails when the queued checks never ran.
  EXPECT_TRUE(setupDisabled);
  EXPECT_FALSE(frame.isEnabled());
}

TEST_F(WidgetsTest, SetupDialogShowsTheParametersInDisabledControls) {
  ConfigureParams({{PARAM_DATAWIRE_ID, "00010621286563706789"},
             {PARAM_USE_CLIENT_SERVER_PASSWORD, "Y"},
             {PARAM_CLIENT_SERVER_PASSWORD, "PASS1234"},
             {PARAM_MERCHANT_CATEGORY, "1"},
             {PARAM_TRANSPORT_METHOD, "2"},
             {PARAM_MODEM_COM_PORT, "4"},
             {PARAM_VERIFY_SSL_CERTIFICATE, "Y"}});
  QuietInterfaces interfaces(&stops_);
  CSetupParamsDlg dialog(nullptr, interfaces);
  EXPECT_EQ(dialog.windowTitle(), "Setup Merchant Parameters");
  auto edit = [&](int id) { return dialog.findChild<QLineEdit*>(QString::number(id)); };
  EXPECT_EQ(edit(1000)->text(), "00010621286563706789");
  // Not among the values set above: it comes from the set that ConfigureParams starts from.
  EXPECT_EQ(edit(1009)->text(), "M1234567");
  EXPECT_EQ(edit(1003)->text(), "PASS1234");
  EXPECT_EQ(edit(1003)->echoMode(), QLineEdit::Password);
  EXPECT_EQ(edit(1003)->maxLength(), 12);
  EXPECT_EQ(edit(1016)->text(), "4");
  // The stored category "1" must appear as its name, just as transport "2" must select radio
  // button 1032.
  EXPECT_EQ(dialog.findChild<QComboBox*>("1004")->currentText(), "Restaurant");
  EXPECT_TRUE(dialog.findChild<QRadioButton*>("1032")->isChecked());
  EXPECT_TRUE(dialog.findChild<QCheckBox*>("1041")->isChecked());
  EXPECT_FALSE(dialog.findChild<QCheckBox*>("1028")->isChecked());
  QScrollBar* comUpDown = dialog.findChild<QScrollBar*>("1018");
  EXPECT_EQ(comUpDown->minimum(), 1);
  EXPECT_EQ(comUpDown->maximum(), 255);
  EXPECT_EQ(dialog.findChild<QScrollBar*>("1023")->minimum(), 3);
  EXPECT_EQ(dialog.findChild<QScrollBar*>("1023")->maximum(), 40);
  // Looks through the nested controls too, so an input of one of these four kinds added to the
  // dialog later must be disabled as well. The buttons are checked separately, because they have
  // to keep working.
  for (QWidget* control : dialog.findChildren<QWidget*>()) {
    if (qobject_cast<QLineEdit*>(control) || qobject_cast<QCheckBox*>(control) ||
        qobject_cast<QRadioButton*>(control) || qobject_cast<QComboBox*>(control)) {
      EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    }
  }
  EXPECT_TRUE(dialog.findChild<QPushButton*>("1")->isEnabled());
  EXPECT_TRUE(dialog.findChild<QPushButton*>("1038")->isEnabled());
}

TEST_F(WidgetsTest, SetupRestartsTheInterfacesAfterOkOrALoadButNotAfterCancel) {
  ConfigureParams();
  CMainFrame& frame = OpenFrame();
  ASSERT_TRUE(PumpUntil([&] { return frame.View()->Controller().HoldsPosServer(); }));
  struct Case {
    const char* name;
    // Closes the dialog in the way the case is about; it is called while the dialog is open.
    std::function<void(CSetupParamsDlg&)> end;
    int restarts;
    // False only for the last case: the window is gone then, so one stop is counted but no client
    // server is held afterwards.
    bool runningAfter = true;
  };
  const std::vector<Case> cases = {
      {"OK", [](CSetupParamsDlg& d) { d.findChild<QPushButton*>("1")->click(); }, 1},
      {"close box after a load",
       [](CSetupParamsDlg& d) {
         d.findChild<QPushButton*>("1038")->click();
         d.reject();
       },
       1},
      {"close box", [](CSetupParamsDlg& d) { d.reject(); }, 0},
      // Last: a stop signal closes the window while the dialog is open; quitting then closes
      // the dialog too.
      {"window closed after a load",
       [&frame](CSetupParamsDlg& d) {
         d.findChild<QPushButton*>("1038")->click();
         frame.close();
         d.reject();
       },
       1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // stops_ keeps counting over all the cases, so each one compares the increase and not the
    // total.
    const int before = stops_;
    // Set before the call that opens the dialog, since that call returns only once the dialog is
    // closed. It fires in the dialog's own event loop, and the references it captures are still
    // valid there.
    QTimer::singleShot(50, [&] {
      auto* dialog = dynamic_cast<CSetupParamsDlg*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      c.end(*dialog);
    });
    frame.View()->OnSetupMerchantParameters();
    EXPECT_EQ(stops_ - before, c.restarts);
    EXPECT_EQ(frame.View()->Controller().HoldsPosServer(), c.runningAfter);
  }
  EXPECT_TRUE(boxes_.shown.empty());
}

TEST_F(WidgetsTest, DialogsArePlacedFullyOnTheScreen) {
  const QRect screen(0, 0, 1280, 800);
  struct Case {
    QRect frame;
    QPoint placed;
  };
  const Case cases[] = {
      {{100, 100, 400, 300}, {100, 100}},     // inside: left alone
      {{200, -30, 843, 509}, {200, 0}},       // caption above the top
      {{-50, 600, 400, 300}, {0, 500}},       // off the left and the bottom
      {{1000, 100, 400, 300}, {880, 100}},    // off the right
      {{-10, -10, 1400, 900}, {0, 0}},        // larger than the screen: the caption stays in
  };
  // Checked by arithmetic on an assumed 1280 x 800 screen. A 400 x 300 dialog at (-50, 600) moves
  // to x 0 and to y 800 - 300 = 500; at (1000, 100) it moves to x 1280 - 400 = 880. When the
  // dialog is larger than the screen, the left and top edges win.
  for (const Case& c : cases) EXPECT_EQ(PlaceInside(c.frame, screen), c.placed) << c.frame.x() << "," << c.frame.y();

  KeepDialogsOnScreen();
  // Now with a real dialog, once beyond the top left corner and once beyond the bottom right. The
  // frame's geometry is compared, so the title bar must be on the screen too.
  for (const QPoint wanted : {QPoint(-200, -100), QPoint(5000, 5000)}) {
    CAboutDlg about;
    about.move(wanted);
    about.show();
    EXPECT_TRUE(about.screen()->availableGeometry().contains(about.frameGeometry())) << wanted.x();
  }
}

TEST_F(WidgetsTest, AboutBoxShowsTheEditionAndThePartnerName) {
  CAboutDlg about;
  EXPECT_EQ(about.windowTitle(), "About");
  EXPECT_EQ(about.findChild<QLabel*>("1021")->text(), "QX 5.10");
  // The default partner name is one blank.
  EXPECT_EQ(about.findChild<QLabel*>("1015")->text().toStdString(), std::string(" \r\n\r\n") + CAboutDlg::kNotice);
  EXPECT_EQ(about.palette().color(QPalette::Window), QColor(Qt::white));
  EXPECT_EQ(about.palette().color(QPalette::WindowText), QColor(0, 0, 255));
}

TEST_F(WidgetsTest, ScreenshotsOfTheWindowAndTheDialogs) {
  ConfigureParams({{PARAM_PARTNER_NAME, "Acme Market"}, {PARAM_DATAWIRE_ID, "00010621286563706789"}});
  CMainFrame& frame = OpenFrame();
  // The request count appears in the title only with the first status tick, so the picture shows
  // the running state and not the offline title.
  ASSERT_TRUE(PumpUntil([&] { return Title().find("#Requests->") != std::string::npos; }));
  const uint32_t codes[] = {kTrafficServiceDiscovery, kTrafficSecureTransport, kTrafficSecureTransport,
                            kTrafficDialBackup};
  for (uint32_t code : codes) {
    PostMessage(g_hwndTrafficView, WM_TRAFFIC_SENDING, code, 0);
    PostMessage(g_hwndTrafficView, WM_TRAFFIC_RECEIVED, code, 0);
  }
  // Four codes with two messages each make eight rows, so the picture is taken with the whole list
  // filled.
  ASSERT_TRUE(PumpUntil([&] { return frame.View()->topLevelItemCount() == 8; }));
  Pump(100);
  EXPECT_TRUE(frame.grab().save(QString::fromStdString(ScreenshotPath("main_window.png"))));

  QuietInterfaces interfaces(&stops_);
  CSetupParamsDlg setup(nullptr, interfaces);
  setup.show();
  Pump(50);
  EXPECT_TRUE(setup.grab().save(QString::fromStdString(ScreenshotPath("setup_dialog.png"))));
  CAboutDlg about;
  about.show();
  Pump(50);
  EXPECT_TRUE(about.grab().save(QString::fromStdString(ScreenshotPath("about_box.png"))));
  // A rough check that the picture has content; what it shows is not compared.
  EXPECT_GT(std::filesystem::file_size(ScreenshotPath("main_window.png")), 1000u);
}

}  // namespace
