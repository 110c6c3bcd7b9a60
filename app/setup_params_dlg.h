// The modal dialog "Setup Merchant Parameters": shows the current merchant parameters in
// disabled controls (found by their control ids as object names) and offers one action, Load New
// Parameters. Window thread only.
#pragma once

#include <QDialog>

#include "app/setup_params.h"
#include "app/view_seams.h"

class CSetupParamsDlg : public QDialog {
 public:
  // The interfaces build the download clients; they outlive the dialog.
  CSetupParamsDlg(QWidget* parent, CViewInterfaces& interfaces);

  // Set by Load New Parameters: the view restarts the interfaces when the dialog ends.
  bool ReloadRequested() const { return m_reload; }

  // Moves the members into the controls (toControls) or back.
  void DoDataExchange(bool toControls);
  void OnLoadNewParameters();

 protected:
  void accept() override;  // OK

 private:
  void BuildControls();

  CViewInterfaces& m_interfaces;
  SetupParamsMembers m_members;
  bool m_reload = false;
};
