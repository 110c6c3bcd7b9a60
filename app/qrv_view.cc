#include "app/qrv_view.h"

#include <QHeaderView>
#include <algorithm>
#include <ctime>

#include "app/setup_params_dlg.h"
#include "app/traffic_lines.h"
#include "foundation/operator_alerts.h"
#include "foundation/program_signals.h"
#include "platform/clock.h"
#include "platform/window_qt.h"

namespace {

constexpr uint32_t kStatusPeriodMs = 500;
// New lines are painted at most this often, whatever the traffic.
constexpr int kFlushPeriodMs = 250;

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
  // The one column follows the view's width.
  header()->setStretchLastSection(true);
  m_flushTimer.setSingleShot(true);
  m_flushTimer.setInterval(kFlushPeriodMs);
  QObject::connect(&m_flushTimer, &QTimer::timeout, [this] { FlushTrafficLines(); });
  m_statusTimer.setInterval(static_cast<int>(FixedDuration(kStatusPeriodMs)));
  // The timer only posts; the title is made when the message is taken.
  QObject::connect(&m_statusTimer, &QTimer::timeout, [this] { PostMessage(m_hwnd, WM_UPDATE_STATUS, 0, 0); });
  m_hwnd = RegisterWindow(this);
}

// The controller goes before the interfaces: the client server is deleted first.
CQrvView::~CQrvView() {
  m_statusTimer.stop();
  m_flushTimer.stop();
}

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

void CQrvView::StartInterfaces() {
  BusyScope busy(m_busy);
  m_controller.OnStartInterfaces();
}

void CQrvView::StopAll() {
  BusyScope busy(m_busy);
  m_controller.StopInterfaces();
}

void CQrvView::AddTrafficLine(const std::string& text) {
  m_pendingLines.push_back(TrafficLine(text, std::time(nullptr)));
  if (!m_flushTimer.isActive()) m_flushTimer.start();
}

void CQrvView::FlushTrafficLines() {
  m_flushTimer.stop();
  if (m_pendingLines.empty()) return;
  const int rows = topLevelItemCount();
  const int added = static_cast<int>(m_pendingLines.size());
  const int kept = TrafficRowsAfterAdding(rows, added);
  // Only the newest lines that one-by-one adding would have kept are made at all.
  const int fresh = std::min(added, kept);
  QList<QTreeWidgetItem*> items;
  items.reserve(fresh);
  for (int i = added - 1; i >= added - fresh; --i) {
    items.append(new QTreeWidgetItem({QString::fromStdString(m_pendingLines[static_cast<size_t>(i)])}));
  }
  m_pendingLines.clear();
  setUpdatesEnabled(false);
  for (int row = rows - 1; row >= kept - fresh; --row) delete takeTopLevelItem(row);
  insertTopLevelItems(0, items);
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
