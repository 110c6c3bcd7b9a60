// The shell's start-up and its operator boxes where a slip would go unnoticed: the security
// package that does not start, the question icon and the caption of the boxes.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>
#include <new>

#include "app/app_test_env.h"
#include "app/host_app.h"
#include "app/operator_boxes.h"
#include "app/server_interfaces.h"
#include "app/setup_params.h"
#include "config/security_interface.h"
#include "foundation/settings_fixture.h"
#include "standins/pos_client/client_link.h"

namespace {

// A package library that loads but gives no function table, as a damaged installation does;
// counts what is loaded.
int g_librariesLoaded = 0;
// Only its address is used, as a library pointer that is not null; nothing here reads it as a
// SecurityLibrary.
char g_library;
SecurityLibrary* LoadDamaged() {
  ++g_librariesLoaded;
  return reinterpret_cast<SecurityLibrary*>(&g_library);
}
void FreeDamaged(SecurityLibrary*) { --g_librariesLoaded; }
// Loading succeeds and the table is null, so the start fails at a point where a library is already
// held and has to be given back.
const SecurityFunctionTable* NoTable(SecurityLibrary*) { return nullptr; }

// The process's security interface rebuilt on another loader, and rebuilt on the platform's at
// the end.
void RebuildSecurityInterface(SecurityLibraryLoader loader) {
  // The object is destroyed and constructed again in the same storage, so code that names the
  // global reaches the new one. Nothing may use it between these two lines.
  g_SecurityInterface.~CSecurityInterface();
  new (&g_SecurityInterface) CSecurityInterface(loader);
}

class ShellFaultsTest : public AppFixture {
 protected:
  // gtest calls TearDown after a failed test as well, so the damaged loader does not reach the
  // next test in the process.
  void TearDown() override {
    RebuildSecurityInterface({});
    AppFixture::TearDown();
  }
};

TEST_F(ShellFaultsTest, SecurityPackageThatDoesNotStartIsReleasedBeforeItsMessage) {
  RebuildSecurityInterface({LoadDamaged, FreeDamaged, NoTable});
  std::vector<std::string> shown;
  // Starts at -1 so that a box that never appeared cannot be taken for a count of 0.
  int loadedAtMessage = -1;
  SetMessageBoxHandler([&](const std::string& text, unsigned) {
    shown.push_back(text);
    // The count is taken while the box is being shown. A library released only after the message
    // would give 1 here, although the final count would still be 0.
    loadedAtMessage = g_librariesLoaded;
    return IDOK;
  });
  CHostApp app;
  EXPECT_FALSE(app.InitInstance());
  EXPECT_EQ(app.MainFrame(), nullptr);
  // Ending the program after a failed start must not release the library a second time: that would
  // bring the count to -1.
  app.ExitInstance();
  EXPECT_EQ(shown, std::vector<std::string>{
                       "Could Not Start SSPI \r\nEnsure that 128 bit encryption is installed.- FATAL Error!!"});
  EXPECT_EQ(loadedAtMessage, 0);
  EXPECT_EQ(g_librariesLoaded, 0);
}

class NoProgress : public CProgressShow {
 public:
  void BeginProgress() override {}
  void SetProgressText(const std::string&) override {}
  void EndProgress() override {}
};

TEST_F(ShellFaultsTest, FailedParameterLoadAsksWithTheQuestionIcon) {
  // No management service answers.
  const std::string refused = std::to_string(posclient::PickFreePort());
  // Both hosts share the one port, so a switch from the primary to the secondary cannot rescue the
  // load.
  SaveTestSetting("mgmt.primary_host", "127.0.0.1");
  SaveTestSetting("mgmt.secondary_host", "127.0.0.1");
  SaveTestSetting("mgmt.port", refused);
  ReloadSettings();
  CServerInterfaces interfaces;
  NoProgress progress;
  EXPECT_FALSE(LoadNewParameters(progress, interfaces, [] {}));
  ASSERT_EQ(boxes_.shown.size(), 1u);
  // Searching backwards from position 0 can match only at the front, so this is a prefix check.
  // The rest of the text depends on the connection error.
  EXPECT_EQ(boxes_.shown[0].rfind("Parameter Load Failed - ", 0), 0u) << boxes_.shown[0];
  EXPECT_EQ(boxes_.styles[0], MB_YESNO | MB_ICONQUESTION);
}

// Opens real boxes and lets a timer press a button in each. ShowMessageBox does not return while
// its box is open, so the look of the box has to be read from inside its event loop.
TEST_F(ShellFaultsTest, OperatorBoxesShowTheirButtonsTheQuestionIconAndTheCaption) {
  struct Case {
    const char* name;
    unsigned style;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton press;
    int answer;
  };
  const Case cases[] = {
      {"question", MB_YESNO | MB_ICONQUESTION, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, IDYES},
      {"question answered No", MB_YESNO | MB_ICONQUESTION, QMessageBox::Yes | QMessageBox::No, QMessageBox::No, IDNO},
      {"message", MB_OK, QMessageBox::Ok, QMessageBox::Ok, IDOK},
  };
  InstallOperatorMessageBoxes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QString caption;
    QString text;
    // Reads the box the window thread shows, then answers it.
    QTimer poll;
    // The lambda writes to locals by reference. They are declared before the timer, so the timer
    // and its connection are gone before they are.
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // A tick may come before the box is up; the timer then simply tries again 10 ms later.
      if (box == nullptr) return;
      // Stopped before the click, so no later tick can read or answer another box.
      poll.stop();
      icon = box->icon();
      buttons = box->standardButtons();
      caption = box->windowTitle();
      text = box->text();
      box->button(c.press)->click();
    });
    poll.start(10);
    // Returns only after the timer's click has closed the box, so the copies compared below are
    // filled by then.
    EXPECT_EQ(ShowMessageBox("Try Again?", c.style), c.answer);
    EXPECT_EQ(buttons, c.buttons);
    EXPECT_EQ(caption.toStdString(), "QRVStelvarIP_Host");
    EXPECT_EQ(text.toStdString(), "Try Again?");
    // For a plain message no icon is demanded; only the question style has a fixed expectation.
    if (c.style & MB_ICONQUESTION) {
      EXPECT_EQ(icon, QMessageBox::Question);
    }
  }
}

}  // namespace
