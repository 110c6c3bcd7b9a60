// The main window's view: the one-column traffic list. It owns the interface objects, starts
// and stops them through its controller, keeps the main window's title as the status line, and
// is the window that worker threads post their traffic messages to (g_hwndTrafficView).
// Window thread only; other threads reach it only by posting to its handle.
#pragma once

#include <QTimer>
#include <QTreeWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/please_wait_dlg.h"
#include "app/view_controller.h"
#include "app/view_seams.h"
#include "platform/window.h"

class CQrvView : public QTreeWidget, public CViewShell {
 public:
  CQrvView(std::unique_ptr<CViewInterfaces> interfaces, int posPort, QWidget* parent);
  // Deletes the client server, then the interface objects.
  ~CQrvView() override;

  // Inserts the column, publishes the view's handle and posts WM_START_INTERFACES. Once.
  void OnInitialUpdate();
  // The view's message handling; the private messages answer 0.
  intptr_t WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam);
  // Stamps the line now and queues it; the queued lines reach the list a few times a second.
  void AddTrafficLine(const std::string& text);
  // Puts the queued lines into the list as if each had been added alone: newest first, the
  // list trimmed to 25 rows whenever it held more than 50.
  void FlushTrafficLines();
  void UpdateStatusTitle();
  // Setup, Merchant Parameters: the dialog, then a restart after OK or a download, unless the
  // window was closed meanwhile.
  void OnSetupMerchantParameters();
  // True while an interface start or stop runs.
  bool Busy() const { return m_busy; }

  CViewController& Controller() { return m_controller; }

  // CViewShell
  void PostShowOffline() override;
  void BeginProgress() override { m_progress.BeginProgress(); }
  void SetProgressText(const std::string& text) override { m_progress.SetProgressText(text); }
  void EndProgress() override { m_progress.EndProgress(); }
  void StartStatusTimer() override;
  void KillStatusTimer() override;

 protected:
  void customEvent(QEvent* event) override;

 private:
  void SetMainTitle(const std::string& title);
  void StartInterfaces();
  void StopAll();

  std::unique_ptr<CViewInterfaces> m_interfaces;
  CViewController m_controller;
  CPleaseWaitShell m_progress;
  QTimer m_statusTimer;  // timer 52
  QTimer m_flushTimer;
  std::vector<std::string> m_pendingLines;  // oldest first
  HWND m_hwnd;
  bool m_busy = false;
  bool m_closed = false;  // set by the closing frame's WM_STOP_INTERFACES
};
