// The main window: menu, toolbar, status bar, the traffic view as its client, and the
// notification-area icon for its whole life. Closing it (File, Exit) stops every interface first.
// Window thread only; the tray icon's clicks arrive as WM_TRAY_NOTIFY.
#pragma once

#include <QMainWindow>
#include <QTimer>
#include <array>
#include <cstdint>
#include <memory>

#include "app/view_seams.h"
#include "platform/window.h"

class CQrvView;
class QLabel;
class QSystemTrayIcon;

// Command ids of the menu and the toolbar.
constexpr int ID_APP_EXIT = 57665;
constexpr int ID_APP_ABOUT = 57664;
constexpr int ID_SETUP_MERCHANT_PARAMETERS = 32772;
// The tray icon's id and the mouse messages it reports in lParam.
constexpr WPARAM kTrayIconId = 144;
constexpr LPARAM WM_LBUTTONUP = 0x0202;
constexpr LPARAM WM_LBUTTONDBLCLK = 0x0203;
constexpr LPARAM WM_RBUTTONUP = 0x0205;

// Whether the desktop has a notification area now. Tests stand in a desktop that has one, since
// the offscreen platform has none.
using NotificationAreaCheck = bool (*)();
bool DesktopHasNotificationArea();

class CMainFrame : public QMainWindow {
 public:
  CMainFrame(std::unique_ptr<CViewInterfaces> interfaces, int posPort,
             NotificationAreaCheck hasNotificationArea = &DesktopHasNotificationArea);
  ~CMainFrame() override;

  // Builds the toolbar, the status bar and the view, and adds the tray icon. False when the
  // window cannot be made.
  bool OnCreate();
  // Stops every interface, removes the tray icon and closes; ends the message loop.
  void OnClose();
  // The frame's message handling: 1 for a handled tray double-click, else 0.
  intptr_t WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam);

  CQrvView* View() const { return m_view; }
  // Whether minimising hides the window now: parameter 16 "Y" and a notification area to come
  // back from.
  bool HidesWhenMinimized() const;
  // The size the window opens at: the whole title and a whole traffic line, within the screen.
  QSize OpeningSize() const;
  // CAP, NUM and SCRL show their key's state where the desktop tells it, grey where it cannot.
  void UpdateLockPanes();

 protected:
  // A close asked for while a start or stop runs (a stop signal) is carried out after it.
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void customEvent(QEvent* event) override;

 private:
  bool UpdateTrayIcon(bool add);

  std::unique_ptr<CViewInterfaces> m_interfaces;
  const int m_posPort;
  const NotificationAreaCheck m_hasNotificationArea;
  CQrvView* m_view = nullptr;  // a child; the frame deletes it
  QSystemTrayIcon* m_tray = nullptr;
  std::array<QLabel*, 3> m_lockPanes{};  // CAP, NUM, SCRL
  QTimer m_lockTimer;
  HWND m_hwnd;
  bool m_closing = false;
};
