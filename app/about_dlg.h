// The About box of the Help menu: the edition and the partner name on white, in blue.
// Window thread only; lives for one modal showing.
#pragma once

#include <QDialog>

class CAboutDlg : public QDialog {
 public:
  explicit CAboutDlg(QWidget* parent = nullptr);

  // Fills the version (1021) and the partner name with the notice (1015).
  bool OnInitDialog();

  // The notice after the partner name.
  static const char kNotice[];
};

// The About command: shows the box modally.
void OnAppAbout(QWidget* parent);
