#include "app/please_wait_dlg.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QPointer<QWidget> g_mainWindow;

}  // namespace

void CPleaseWaitDlg::SetMainWindow(QWidget* window) { g_mainWindow = window; }

// A bordered pop-up without a caption. Window managers draw no border around a window without a
// caption, so the dialog draws its own.
CPleaseWaitDlg::CPleaseWaitDlg() : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint) {
  setObjectName("107");
  auto* border = new QFrame(this);
  border->setObjectName("border");
  border->setFrameStyle(QFrame::Panel | QFrame::Raised);
  border->setLineWidth(2);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(border);
  m_text = new QLabel(border);
  m_text->setObjectName("1005");
  m_text->setAlignment(Qt::AlignCenter);
  m_text->setMinimumWidth(320);
  auto* wait = new QLabel("Please Wait . . .", border);
  wait->setAlignment(Qt::AlignCenter);
  auto* layout = new QVBoxLayout(border);
  layout->setContentsMargins(16, 12, 16, 12);
  layout->addWidget(m_text);
  layout->addWidget(wait);
}

CPleaseWaitDlg::~CPleaseWaitDlg() {
  if (m_created) DestroyWindow();
}

bool CPleaseWaitDlg::Create(QWidget* parent) {
  m_owner = parent;
  if (m_owner == nullptr) m_owner = QApplication::activeModalWidget();
  if (m_owner == nullptr) m_owner = g_mainWindow;
  // Owned by the window it stands in front of: the window manager keeps it above that one and
  // gives it no task-bar entry of its own.
  if (m_owner != nullptr) setParent(m_owner, windowFlags());
  if (m_owner != nullptr && m_owner->isEnabled()) {
    m_owner->setEnabled(false);
    m_ownerDisabled = true;
  }
  // A disabled owner would grey the texts of its child window.
  setEnabled(true);
  show();
  m_created = isVisible();
  if (!m_created) ReEnableOwner();
  return m_created;
}

void CPleaseWaitDlg::SetText(const std::string& text) { m_text->setText(QString::fromStdString(text)); }

void CPleaseWaitDlg::ReEnableOwner() {
  if (m_ownerDisabled && m_owner != nullptr) m_owner->setEnabled(true);
  m_ownerDisabled = false;
}

void CPleaseWaitDlg::DestroyWindow() {
  ReEnableOwner();
  hide();
  m_created = false;
}

void CPleaseWaitDlg::keyPressEvent(QKeyEvent* event) {
  // Enter and Escape would end a dialog; this one ends only with its operation.
  event->accept();
}

CPleaseWaitShell::~CPleaseWaitShell() {
  while (!m_dialogs.empty()) EndProgress();
}

void CPleaseWaitShell::BeginProgress() {
  m_dialogs.push_back(std::make_unique<CPleaseWaitDlg>());
  m_dialogs.back()->Create(nullptr);
  QApplication::setOverrideCursor(Qt::WaitCursor);
}

void CPleaseWaitShell::SetProgressText(const std::string& text) {
  if (!m_dialogs.empty()) m_dialogs.back()->SetText(text);
}

void CPleaseWaitShell::EndProgress() {
  if (m_dialogs.empty()) return;
  QApplication::restoreOverrideCursor();
  m_dialogs.pop_back();
}
