#include "app/qrv_view.h"

#include <QHeaderView>
#include <ctime>

#include "app/setup_params_dlg.h"
#include "app/traffic_lines.h"
#include "foundation/operator_alerts.h"
#include "foundation/program_signals.h"
#include "platform/clock.h"
#include "platform/window_qt.h"

namespace {

constexpr uint32_t kStatusPeriodMs = 500;

// Marks the view busy for the length of a start or a stop.
class BusyScope {
 public:
  explicit BusyScope(bool& busy) : m_busy(busy), m_was(busy) { m_busy = true; }
  ~BusyScope() { m_busy = m_was; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  bool& m_busy;
  bool m_was;
};

}  // namespace

CQrvView::CQrvView(std::unique_ptr<CViewInterfaces> interfaces, int posPort, QWidget* parent)
    : QTreeWidget(parent), m_interfaces(std::move(interfaces)), m_controller(*this, *m_interfaces, posPort) {
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setColumnCount(1);
  header()->setStretchLastSection(false);
  m_statusTimer.setInterval(static_cast<int>(FixedDuration(kStatusPeriodMs)));
  // The timer only posts; the title is made when the message is taken.
  QObject::connect(&m_statusTimer, &QTimer::timeout, [this] { PostMessage(m_hwnd, WM_UPDATE_STATUS, 0, 0); });
  m_hwnd = RegisterWindow(this);
}

// The controller goes before the interfaces: the client server is deleted first.
CQrvView::~CQrvView() { m_statusTimer.stop(); }

void CQrvView::OnInitialUpdate() {
  setHeaderLabels({"Internet Traffic"});
  g_hwndTrafficView = m_hwnd;
  PostMessage(m_hwnd, WM_START_INTERFACES, 0, 0);
}

intptr_t CQrvView::WindowProc(uint32_t message, WPARAM wParam, LPARAM /*lParam*/) {
  switch (message) {
    case WM_START_INTERFACES:
      StartInterfaces();
      break;
    case WM_UPDATE_STATUS:
      UpdateStatusTitle();
      break;
    case WM_STOP_INTERFACES:
      // Sent only by the closing frame: nothing starts again after it.
      m_closed = true;
      StopAll();
      break;
    case WM_TRAFFIC_SENDING:
    case WM_TRAFFIC_RECEIVED:
      AddTrafficLine(TrafficText(message, static_cast<uint32_t>(wParam)));
      break;
    case WM_OPERATOR_ALERT:
      for (const std::string& text : TakeOperatorAlerts()) AddTrafficLine(text);
      break;
    case WM_SHOW_OFFLINE:
      SetMainTitle(m_controller.OfflineTitleNow());
      break;
    default:
      break;
  }
  return 0;
}

void CQrvView::customEvent(QEvent* event) {
  if (const PrivateMessageEvent* message = AsPrivateMessage(event)) {
    WindowProc(message->Message(), message->WParam(), message->LParam());
  }
}

void CQrvView::showEvent(QShowEvent* event) {
  QTreeWidget::showEvent(event);
  if (m_shown) return;
  m_shown = true;
  header()->resizeSection(0, viewport()->width());
}

void CQrvView::StartInterfaces() {
  BusyScope busy(m_busy);
  m_controller.OnStartInterfaces();
}

void CQrvView::StopAll() {
  BusyScope busy(m_busy);
  m_controller.StopInterfaces();
}

void CQrvView::AddTrafficLine(const std::string& text) {
  auto* row = new QTreeWidgetItem({QString::fromStdString(TrafficLine(text, std::time(nullptr)))});
  insertTopLevelItem(0, row);
  if (topLevelItemCount() <= kMaxRows) return;
  setUpdatesEnabled(false);
  while (topLevelItemCount() > kRowsAfterTrim) delete takeTopLevelItem(kRowsAfterTrim);
  setUpdatesEnabled(true);
}

void CQrvView::UpdateStatusTitle() {
  if (std::optional<std::string> title = m_controller.StatusTitleNow(std::time(nullptr))) SetMainTitle(*title);
}

void CQrvView::PostShowOffline() { PostMessage(m_hwnd, WM_SHOW_OFFLINE, 0, 0); }

void CQrvView::StartStatusTimer() { m_statusTimer.start(); }

void CQrvView::KillStatusTimer() { m_statusTimer.stop(); }

void CQrvView::SetMainTitle(const std::string& title) {
  if (QWidget* main = window(); main != this) main->setWindowTitle(QString::fromStdString(title));
}

void CQrvView::OnSetupMerchantParameters() {
  bool restart = false;
  {
    CSetupParamsDlg dialog(window(), *m_interfaces);
    restart = dialog.exec() == QDialog::Accepted || dialog.ReloadRequested();
  }
  // A close while the dialog was open (a stop signal) has stopped everything for good.
  if (!restart || m_closed) return;
  StopAll();
  StartInterfaces();
}
