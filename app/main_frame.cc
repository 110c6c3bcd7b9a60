#include "app/main_frame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <ctime>

#include "app/about_dlg.h"
#include "app/app_texts.h"
#include "app/icons.h"
#include "app/lock_keys.h"
#include "app/please_wait_dlg.h"
#include "app/qrv_view.h"
#include "app/traffic_lines.h"
#include "config/param_set.h"
#include "config/parameter_store.h"
#include "foundation/program_signals.h"
#include "platform/window_qt.h"

namespace {

constexpr int kLockPollMs = 250;
// Rows of the traffic list at the opening size: the 25 left after a trim, less a few.
constexpr int kOpeningRows = 20;
constexpr int kTitleButtonsWidth = 160;
constexpr int kFrameAllowance = 40;

bool TrayWhenMinimized() {
  return g_ParameterStore.GetParameters().GetTable().GetParamValue(PARAM_TRAY_WHEN_MINIMIZED) == "Y";
}

QAction* Command(QObject* parent, int id, const QString& text, const QString& prompt, const QString& tip) {
  auto* action = new QAction(text, parent);
  action->setObjectName(QString::number(id));
  action->setStatusTip(prompt);
  action->setToolTip(tip);
  return action;
}

}  // namespace

bool DesktopHasNotificationArea() { return QSystemTrayIcon::isSystemTrayAvailable(); }

CMainFrame::CMainFrame(std::unique_ptr<CViewInterfaces> interfaces, int posPort,
                       NotificationAreaCheck hasNotificationArea)
    : QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                               Qt::WindowMinMaxButtonsHint),
      m_interfaces(std::move(interfaces)),
      m_posPort(posPort),
      m_hasNotificationArea(hasNotificationArea) {
  setWindowTitle(kWindowTitle);
  setWindowIcon(WindowIcon());
  m_hwnd = RegisterWindow(this);
}

CMainFrame::~CMainFrame() { UpdateTrayIcon(false); }

bool CMainFrame::OnCreate() {
  QAction* exitCommand = Command(this, ID_APP_EXIT, "E&xit", "Quit the application; prompts to save documents", "Exit");
  QAction* setupCommand = Command(this, ID_SETUP_MERCHANT_PARAMETERS, "&Merchant Parameters",
                                  "Setup Merchant Parameters", "Setup");
  setupCommand->setIcon(SetupButtonIcon());
  QAction* aboutCommand =
      Command(this, ID_APP_ABOUT, "&About", "Display program information, version number and copyright", "About");
  aboutCommand->setIcon(AboutButtonIcon());

  menuBar()->addMenu("&File")->addAction(exitCommand);
  menuBar()->addMenu("Setup")->addAction(setupCommand);
  menuBar()->addMenu("&Help")->addAction(aboutCommand);

  auto* toolbar = new QToolBar(this);
  toolbar->setObjectName("128");
  toolbar->setIconSize(QSize(16, 16));
  toolbar->setMovable(true);
  toolbar->setAllowedAreas(Qt::AllToolBarAreas);
  toolbar->addAction(setupCommand);
  toolbar->addSeparator();
  toolbar->addAction(aboutCommand);
  addToolBar(Qt::TopToolBarArea, toolbar);

  // The message pane says "Ready" whenever no prompt is shown; the key-state panes follow it.
  QStatusBar* status = statusBar();
  QObject::connect(status, &QStatusBar::messageChanged, status, [status](const QString& text) {
    if (text.isEmpty()) status->showMessage("Ready");
  });
  const char* const panes[] = {"CAP", "NUM", "SCRL"};
  for (size_t i = 0; i < m_lockPanes.size(); ++i) {
    m_lockPanes[i] = new QLabel(panes[i], status);
    // Keeps its width when the key is off and the text is cleared.
    m_lockPanes[i]->setMinimumWidth(m_lockPanes[i]->sizeHint().width());
    m_lockPanes[i]->setAlignment(Qt::AlignCenter);
    status->addPermanentWidget(m_lockPanes[i]);
  }
  status->showMessage("Ready");
  UpdateLockPanes();
  // The keys may change while another window has the keyboard: the state is read, not followed.
  m_lockTimer.setInterval(kLockPollMs);
  QObject::connect(&m_lockTimer, &QTimer::timeout, this, [this] { UpdateLockPanes(); });
  if (ReadLockKeys()) m_lockTimer.start();

  m_view = new CQrvView(std::move(m_interfaces), m_posPort, this);
  setCentralWidget(m_view);
  CPleaseWaitDlg::SetMainWindow(this);

  QObject::connect(exitCommand, &QAction::triggered, this, [this] { close(); });
  QObject::connect(setupCommand, &QAction::triggered, m_view, [this] { m_view->OnSetupMerchantParameters(); });
  QObject::connect(aboutCommand, &QAction::triggered, this, [this] { OnAppAbout(this); });

  UpdateTrayIcon(true);
  resize(OpeningSize());
  // Centred by the program rather than left to the window manager, so the dialogs it owns are
  // centred over where it really stands from the first one on.
  if (const QScreen* shown = screen()) {
    const QRect area = shown->availableGeometry();
    move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height() - kFrameAllowance) / 2);
  }
  return true;
}

void CMainFrame::UpdateLockPanes() {
  static const char* const kTexts[] = {"CAP", "NUM", "SCRL"};
  const std::optional<LockKeyState> keys = ReadLockKeys();
  const bool on[] = {keys && keys->caps, keys && keys->num, keys && keys->scroll};
  for (size_t i = 0; i < m_lockPanes.size(); ++i) {
    m_lockPanes[i]->setEnabled(keys.has_value());
    m_lockPanes[i]->setText(!keys || on[i] ? kTexts[i] : "");
  }
}

QSize CMainFrame::OpeningSize() const {
  const std::time_t now = std::time(nullptr);
  const QFontMetrics listFont(m_view->font());
  int line = 0;
  for (uint32_t message : {WM_TRAFFIC_SENDING, WM_TRAFFIC_RECEIVED}) {
    for (uint32_t code : {kTrafficSecureTransport, kTrafficServiceDiscovery, kTrafficDialBackup}) {
      const std::string text = TrafficLine(TrafficText(message, code), now);
      line = std::max(line, listFont.horizontalAdvance(QString::fromStdString(text)));
    }
  }
  // The list's frame, its item margins and a vertical scroll bar.
  const int listChrome = 2 * m_view->frameWidth() + 24 + style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  // The title bar's font is the desktop's: taken as the bold application font, with room for
  // the icon and the buttons.
  QFont titleFont = font();
  titleFont.setBold(true);
  const std::string partner = g_ParameterStore.GetParameters().GetTable().GetParamValue(PARAM_PARTNER_NAME);
  const QString longestTitle = QString::fromStdString(StatusTitle(partner, 999, 999, now));
  const int title = QFontMetrics(titleFont).horizontalAdvance(longestTitle) + kTitleButtonsWidth;
  const int rowHeight = std::max(listFont.height() + 4, m_view->sizeHintForRow(0));
  const QSize list(line + listChrome, m_view->header()->sizeHint().height() + kOpeningRows * rowHeight + listChrome);
  // The menu, tool and status bars around the list.
  const QSize bars = sizeHint() - m_view->sizeHint();
  QSize size(std::max(list.width() + bars.width(), title), list.height() + bars.height());
  if (const QScreen* shown = screen()) {
    // Room for the window manager's frame.
    size = size.boundedTo(shown->availableGeometry().size() - QSize(kFrameAllowance, 2 * kFrameAllowance));
  }
  return size;
}

bool CMainFrame::UpdateTrayIcon(bool add) {
  if (!add) {
    delete m_tray;
    m_tray = nullptr;
    return true;
  }
  // Without a notification area there is nothing to add the icon to.
  if (m_tray != nullptr || !m_hasNotificationArea()) return m_tray != nullptr;
  m_tray = new QSystemTrayIcon(TrayIcon(), this);
  m_tray->setToolTip(QString::fromStdString(PRODUCT_VERSION_TEXT));
  QObject::connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    LPARAM mouse = reason == QSystemTrayIcon::DoubleClick ? WM_LBUTTONDBLCLK
                   : reason == QSystemTrayIcon::Context  ? WM_RBUTTONUP
                                                         : WM_LBUTTONUP;
    PostMessage(m_hwnd, WM_TRAY_NOTIFY, kTrayIconId, mouse);
  });
  m_tray->show();
  return true;
}

bool CMainFrame::HidesWhenMinimized() const {
  return TrayWhenMinimized() && m_hasNotificationArea();
}

void CMainFrame::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // Read at every size change, so a downloaded value takes effect at once.
  if (event->type() == QEvent::WindowStateChange && isMinimized() && HidesWhenMinimized()) {
    QTimer::singleShot(0, this, [this] { hide(); });
  }
}

intptr_t CMainFrame::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_TRAY_NOTIFY || wParam != kTrayIconId || lParam != WM_LBUTTONDBLCLK) return 0;
  if (!TrayWhenMinimized()) return 0;
  showNormal();
  raise();
  activateWindow();
  setFocus();
  return 1;
}

void CMainFrame::customEvent(QEvent* event) {
  if (const PrivateMessageEvent* message = AsPrivateMessage(event)) {
    WindowProc(message->Message(), message->WParam(), message->LParam());
  }
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // The progress dialog keeps the window disabled during a start or stop; a close from outside
  // waits for its end.
  if (m_view != nullptr && m_view->Busy()) {
    event->ignore();
    QTimer::singleShot(100, this, [this] { close(); });
    return;
  }
  if (!m_closing) OnClose();
  event->accept();
}

void CMainFrame::OnClose() {
  m_closing = true;
  if (m_view != nullptr) {
    m_view->WindowProc(WM_STOP_INTERFACES, 0, 0);
    UpdateTrayIcon(false);
  }
  QCoreApplication::quit();
}
