#include "platform/window.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "platform/window_qt.h"

extern char** environ;

namespace {

QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "window_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

// Runs the body inside the application's running event loop, as the window thread does.
void RunInEventLoop(const std::function<void()>& body) {
  QTimer::singleShot(0, &App(), [&] {
    body();
    QCoreApplication::exit(0);
  });
  App().exec();
}

// Counts the private messages it receives and what they carried.
class Receiver : public QObject {
 public:
  std::vector<uint32_t> messages;
  std::vector<WPARAM> wParams;
  std::vector<LPARAM> lParams;
  std::function<void()> onMessage;

 protected:
  void customEvent(QEvent* event) override {
    if (event->type() != PrivateMessageEvent::EventType()) return;
    auto* message = static_cast<PrivateMessageEvent*>(event);
    messages.push_back(message->Message());
    wParams.push_back(message->WParam());
    lParams.push_back(message->LParam());
    if (onMessage) onMessage();
  }
};

// Sees whether a quit request reaches the application.
class QuitSpy : public QObject {
 public:
  int quits = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Quit) ++quits;
    return false;
  }
};

class MessagePumpTest : public ::testing::Test {
 protected:
  void SetUp() override { App(); }
  Event first{true, false};
  Event second{false, false};
  Event third{true, false};
};

TEST_F(MessagePumpTest, SignalledHandleEndsWaitAfterQueuedEventsAreDispatched) {
  Receiver receiver;
  HWND window = RegisterWindow(&receiver);
  int result = -2;
  RunInEventLoop([&] {
    ASSERT_TRUE(PostMessage(window, 0x8002, 7, 9));
    first.Set();
    Waitable* handles[] = {&first};
    result = WaitForAnyPumpingMessages(1, handles);
  });
  EXPECT_EQ(result, 0);
  ASSERT_EQ(receiver.messages.size(), 1u);
  EXPECT_EQ(receiver.messages[0], 0x8002u);
  EXPECT_EQ(receiver.wParams[0], 7u);
  EXPECT_EQ(receiver.lParams[0], 9);
}

TEST_F(MessagePumpTest, QueuedQuitEndsWaitWithMinusOneAndIsConsumed) {
  QuitSpy spy;
  App().installEventFilter(&spy);
  int result = -2;
  RunInEventLoop([&] {
    QCoreApplication::postEvent(&App(), new QEvent(QEvent::Quit));
    first.Set();
    Waitable* handles[] = {&first};
    result = WaitForAnyPumpingMessages(1, handles);
    QCoreApplication::processEvents();
  });
  App().removeEventFilter(&spy);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(spy.quits, 0);
  EXPECT_TRUE(first.IsSignalled());
}

TEST_F(MessagePumpTest, QuitRequestedFromAnotherThreadDuringTheWait) {
  int result = -2;
  RunInEventLoop([&] {
    std::thread quitter([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      QCoreApplication::quit();
    });
    Waitable* handles[] = {&first};
    result = WaitForAnyPumpingMessages(1, handles);
    quitter.join();
  });
  EXPECT_EQ(result, -1);
}

// The window closing inside the wait: a handler on the window thread asks to quit.
TEST_F(MessagePumpTest, QuitRequestedByAHandlerDuringTheWait) {
  Receiver receiver;
  HWND window = RegisterWindow(&receiver);
  receiver.onMessage = [] { QCoreApplication::quit(); };
  int result = -2;
  RunInEventLoop([&] {
    std::thread poster([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      PostMessage(window, 0x8006, 0, 0);
    });
    Waitable* handles[] = {&first};
    result = WaitForAnyPumpingMessages(1, handles);
    poster.join();
  });
  EXPECT_EQ(result, -1);
}

TEST_F(MessagePumpTest, LowestSignalledIndexWins) {
  int result = -2;
  RunInEventLoop([&] {
    first.Set();
    third.Set();
    Waitable* handles[] = {&first, &second, &third};
    result = WaitForAnyPumpingMessages(3, handles);
  });
  EXPECT_EQ(result, 0);
}

TEST_F(MessagePumpTest, EventsPostedDuringTheWaitAreDispatched) {
  Receiver receiver;
  HWND window = RegisterWindow(&receiver);
  receiver.onMessage = [&] {
    if (receiver.messages.size() == 3) second.Set();
  };
  int result = -2;
  RunInEventLoop([&] {
    std::thread poster([&] {
      for (uint32_t message = 0x8004; message <= 0x8006; ++message) {
        PostMessage(window, message, 20, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    Waitable* handles[] = {&first, &second};
    result = WaitForAnyPumpingMessages(2, handles);
    poster.join();
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(receiver.messages, (std::vector<uint32_t>{0x8004, 0x8005, 0x8006}));
  EXPECT_FALSE(second.IsSignalled());  // auto-reset: the wait consumed it
}

// Nothing but the thread's end can wake this wait: no events, no timers. Should the wake-up be
// lost, the watchdog ends the wait through the other handle after 5 s and the test fails.
TEST_F(MessagePumpTest, WakesAtTheEndOfAWorkerThread) {
  WorkerThread* worker = WorkerThread::Create(
      [] { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }, true, false);
  Event done(true, false);
  std::thread watchdog([&] {
    if (!done.Wait(5000)) first.Set();
  });
  int result = -2;
  RunInEventLoop([&] {
    worker->Resume();
    Waitable* handles[] = {&first, worker};
    result = WaitForAnyPumpingMessages(2, handles);
  });
  done.Set();
  watchdog.join();
  EXPECT_EQ(result, 1);
  delete worker;
}

TEST_F(MessagePumpTest, ThreadWithoutEventLoopWaitsPlainly) {
  int result = -2;
  std::thread waiter([&] {
    Waitable* handles[] = {&first, &second};
    result = WaitForAnyPumpingMessages(2, handles);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  second.Set();
  waiter.join();
  EXPECT_EQ(result, 1);
}

// Qt takes its glib dispatcher when it can and its own poll loop otherwise; the two hand back
// control at different points, so the waits run again in a child on the other one.
TEST(MessagePumpDispatcherTest, WaitsHoldOnQtsOwnDispatcherToo) {
  if (getenv("QT_NO_GLIB") != nullptr) GTEST_SKIP() << "this is the child";
  char filter[] = "--gtest_filter=MessagePumpTest.*";
  char* argv[] = {const_cast<char*>("window_test"), filter, nullptr};
  std::vector<std::string> variables{"QT_NO_GLIB=1"};
  for (char** entry = environ; *entry != nullptr; ++entry) variables.emplace_back(*entry);
  std::vector<char*> env;
  for (std::string& variable : variables) env.push_back(variable.data());
  env.push_back(nullptr);
  pid_t child = -1;
  ASSERT_EQ(posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv, env.data()), 0);
  int status = 0;
  // A lost wake-up hangs the child: give it 20 s.
  for (int waited = 0; waitpid(child, &status, WNOHANG) == 0; waited += 10) {
    if (waited >= 20000) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      FAIL() << "a wait hung on Qt's own dispatcher";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST(PostMessageTest, PostsWithoutWaitingForTheWindowThread) {
  App();
  Receiver receiver;
  HWND window = RegisterWindow(&receiver);
  // The window thread is blocked, not pumping: posts from other threads still return.
  std::vector<std::thread> posters;
  for (int i = 0; i < 4; ++i) {
    posters.emplace_back([&, i] {
      for (int n = 0; n < 25; ++n) EXPECT_TRUE(PostMessage(window, 0x8004, i, n));
    });
  }
  for (std::thread& poster : posters) poster.join();
  QCoreApplication::sendPostedEvents(&receiver);
  EXPECT_EQ(receiver.messages.size(), 100u);
}

TEST(PostMessageTest, PostAfterTheWindowIsGoneIsDropped) {
  App();
  auto* receiver = new Receiver;
  HWND window = RegisterWindow(receiver);
  EXPECT_TRUE(PostMessage(window, 0x8005, 0, 0));  // queued, then dropped with its receiver
  delete receiver;
  EXPECT_FALSE(PostMessage(window, 0x8005, 0, 0));
  EXPECT_FALSE(PostMessage(nullptr, 0x8005, 0, 0));
  QCoreApplication::sendPostedEvents();
}

}  // namespace
