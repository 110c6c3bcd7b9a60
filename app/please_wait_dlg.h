// The modeless progress dialog that stands in front of the application while the interfaces
// start or stop and while parameters download. It disables its owner while it exists, and Enter
// and Escape do not close it. Window thread only; lives inside one call.
#pragma once

#include <QDialog>
#include <QPointer>
#include <string>

class QLabel;

class CPleaseWaitDlg : public QDialog {
 public:
  CPleaseWaitDlg();
  // Destroys the window when it still exists, so the owner always gets its input back.
  ~CPleaseWaitDlg() override;

  // The owner is the parent, or without one the active modal dialog, else the main window.
  // Disables an enabled owner. True when the window exists.
  bool Create(QWidget* parent);
  // The progress text (control 1005).
  void SetText(const std::string& text);
  // Gives the owner back its input, then closes the window.
  void DestroyWindow();
  // Enables the owner when this dialog disabled it.
  void ReEnableOwner();

  // The window shown when no parent is given and no modal dialog is up; set by the main frame.
  static void SetMainWindow(QWidget* window);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void accept() override {}
  void reject() override {}

 private:
  QLabel* m_text;
  QPointer<QWidget> m_owner;
  bool m_ownerDisabled = false;
  bool m_created = false;
};

#include <memory>
#include <vector>

#include "app/view_seams.h"

// The progress dialog as the start, the stop and the download show it: one dialog and one wait
// cursor from each Begin to its End. A stop inside a failed start opens its own dialog in front
// of the start's.
class CPleaseWaitShell : public CProgressShow {
 public:
  ~CPleaseWaitShell() override;
  void BeginProgress() override;
  // The text of the newest dialog.
  void SetProgressText(const std::string& text) override;
  void EndProgress() override;

 private:
  std::vector<std::unique_ptr<CPleaseWaitDlg>> m_dialogs;  // oldest first
};
