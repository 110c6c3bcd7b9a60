/*
 * Builds the parameter dialog in code and fills it from a SetupParamsMembers value. The
 * constructor creates the controls first, then loads the members and copies them into the
 * controls; the order matters because the copy looks each control up by its object name.
 * DoDataExchange pairs control ids with members for both directions. A reload hands the shared
 * download routine a callback that repeats the load and the copy. The controls that show values
 * are created disabled, so the operator acts only through the two push buttons.
 */
#include "app/setup_params_dlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/please_wait_dlg.h"
#include "foundation/text_helpers.h"

namespace {

// Indexed by the transport value 0, 1 or 2: entry 2, id 1032, is the "DIAL Only" button. The order
// must match transportLabels in BuildControls and the numbers DoDataExchange reads and writes.
constexpr int kTransportButtons[] = {1030, 1031, 1032};

QString Id(int id) { return QString::number(id); }

QString Text(const std::string& text) { return QString::fromStdString(text); }

// The object name made from the id is what Control searches for later. The width is only a
// starting value: WithUpDown replaces it with a fixed 48.
QLineEdit* Edit(QWidget* parent, int id) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(Id(id));
  edit->setEnabled(false);
  edit->setMinimumWidth(180);
  return edit;
}

QCheckBox* Check(QWidget* parent, int id, const char* label) {
  auto* box = new QCheckBox(label, parent);
  box->setObjectName(Id(id));
  box->setEnabled(false);
  return box;
}

// An up-down control beside its buddy edit, limited to its range.
QScrollBar* UpDown(QWidget* parent, int id, int low, int high) {
  auto* upDown = new QScrollBar(Qt::Vertical, parent);
  upDown->setObjectName(Id(id));
  upDown->setRange(low, high);
  upDown->setInvertedControls(true);
  upDown->setFixedSize(16, 22);
  upDown->setEnabled(false);
  return upDown;
}

// Adding the widgets to the row's layout makes the row their parent, whatever parent they were
// created with, so the row can be placed in a form as one field.
QWidget* WithUpDown(QWidget* parent, QLineEdit* edit, QScrollBar* upDown, const char* after = nullptr) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  edit->setMinimumWidth(0);
  edit->setFixedWidth(48);
  layout->addWidget(edit);
  layout->addWidget(upDown);
  if (after != nullptr) layout->addWidget(new QLabel(after, row));
  return row;
}

QLabel* Label(QWidget* parent, int id, const char* text) {
  auto* label = new QLabel(text, parent);
  if (id != 0) label->setObjectName(Id(id));
  return label;
}

// findChild searches all levels, so the group box around a control does not matter. Both the type
// and the name must match, else the result is null; DoDataExchange dereferences it directly, so
// each id in its tables must be created in BuildControls with the same widget type.
template <typename T>
T* Control(QWidget* dialog, int id) {
  return dialog->findChild<T*>(Id(id));
}

}  // namespace

CSetupParamsDlg::CSetupParamsDlg(QWidget* parent, CViewInterfaces& interfaces)
    : QDialog(parent), m_interfaces(interfaces) {
  setObjectName("134");
  setWindowTitle("Setup Merchant Parameters");
  setModal(true);
  BuildControls();
  // The dialog shows this copy of the parameters until a successful reload replaces it.
  m_members = LoadFromParams();
  DoDataExchange(true);
}

// Each widget and validator is given a parent or placed in a layout that gives it one, so Qt
// deletes them with the dialog and no delete is needed here.
void CSetupParamsDlg::BuildControls() {
  auto* merchant = new QGroupBox("Merchant Information", this);
  auto* merchantForm = new QFormLayout(merchant);
  merchantForm->addRow("Datawire ID (DID)", Edit(merchant, 1000));
  merchantForm->addRow("Merchant ID (MID)", Edit(merchant, 1009));
  merchantForm->addRow("Terminal ID (TID)", Edit(merchant, 1001));
  merchantForm->addRow("Tokenization\r\nToken Type Id", Edit(merchant, 1006));
  merchantForm->addRow("Primary Service Discovery URL", Edit(merchant, 1005));
  merchantForm->addRow("Secondary Service Discovery URL", Edit(merchant, 1010));
  merchantForm->addRow(Check(merchant, 1012, "Multi-Merchant Support"));
  QLineEdit* additional = Edit(merchant, 1007);
  additional->setAlignment(Qt::AlignRight);
  // The pattern also matches an empty text, so a blank field is acceptable input. A validator
  // restrains typing only: text put in with setText is not held back by it.
  additional->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), additional));
  merchantForm->addRow("Additional Merchant Ids", additional);

  auto* karvesh = new QGroupBox("Karvesh Information", this);
  auto* karveshForm = new QFormLayout(karvesh);
  karveshForm->addRow(Check(karvesh, 1002, "Use Client / Server Password"));
  QLineEdit* password = Edit(karvesh, 1003);
  password->setEchoMode(QLineEdit::Password);
  // The limit applies to setText too, which cuts longer text, so reading the control back gives at
  // most this many characters.
  password->setMaxLength(kClientServerPasswordMaxChars);
  karveshForm->addRow(password);
  auto* category = new QComboBox(karvesh);
  category->setObjectName(Id(1004));
  // The item order carries meaning: DoDataExchange uses the index as merchantCategory, so 0 is
  // Retail and 1 is Restaurant.
  category->addItems({"Retail", "Restaurant"});
  category->setEnabled(false);
  karveshForm->addRow("Merchant Category", category);
  karveshForm->addRow(Check(karvesh, 1028, "Do Not Connect to Stelvar on Startup"));
  karveshForm->addRow(Check(karvesh, 1033, "Go To System Tray when Minimized."));
  karveshForm->addRow(Check(karvesh, 1041, "Verify Stelvar SSL Certificate"));
  karveshForm->addRow(Check(karvesh, 1011, "Local Duplicate Checking"));

  auto* transport = new QGroupBox("Transport ", this);
  auto* transportLayout = new QVBoxLayout(transport);
  // The group makes the three buttons exclusive, so checking one in DoDataExchange clears the
  // others.
  auto* transportGroup = new QButtonGroup(transport);
  const char* transportLabels[] = {"IP Only", "IP with DIAL Backup", "DIAL Only"};
  for (int i = 0; i < 3; ++i) {
    auto* button = new QRadioButton(transportLabels[i], transport);
    button->setObjectName(Id(kTransportButtons[i]));
    button->setEnabled(false);
    transportGroup->addButton(button, kTransportButtons[i]);
    transportLayout->addWidget(button);
  }

  auto* dial = new QGroupBox("Dial Backup Information", this);
  auto* dialForm = new QFormLayout(dial);
  dialForm->addRow(Label(dial, 1019, "Comm Port"), WithUpDown(dial, Edit(dial, 1016), UpDown(dial, 1018, 1, 255)));
  dialForm->addRow(Label(dial, 1020, "Dial Prefix "), Edit(dial, 1017));
  QLineEdit* phone = Edit(dial, 1013);
  phone->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), phone));
  dialForm->addRow(Label(dial, 1029, "Stelvar Authorization Phone No."), phone);

  auto* ip = new QGroupBox("IP Connection  Information", this);
  auto* ipForm = new QFormLayout(ip);
  ipForm->addRow(Label(ip, 1021, "Connect Timeout to Datawire"),
                 WithUpDown(ip, Edit(ip, 1022), UpDown(ip, 1023, 3, 40), "Seconds."));

  auto* ok = new QPushButton("OK", this);
  ok->setObjectName(Id(1));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &CSetupParamsDlg::accept);
  auto* load = new QPushButton("Load New Parameters", this);
  load->setObjectName(Id(1038));
  // A push button in a dialog is auto-default unless told otherwise and would take over the Enter
  // key while focused. Turning that off keeps Enter on OK.
  load->setAutoDefault(false);
  connect(load, &QPushButton::clicked, this, &CSetupParamsDlg::OnLoadNewParameters);

  auto* grid = new QGridLayout(this);
  grid->addWidget(merchant, 0, 0, 2, 1);
  grid->addWidget(karvesh, 0, 1, 2, 1);
  grid->addWidget(transport, 2, 0);
  grid->addWidget(dial, 2, 1);
  grid->addWidget(ip, 3, 0);
  // Created without a parent; addLayout below hands it to the grid, which then owns it.
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(load);
  buttons->addWidget(ok);
  grid->addLayout(buttons, 3, 1);
}

// Both directions run over the same two tables, so a text or check field added to a table is
// carried each way. Towards the controls, m_members.transport must be 0 to 2, because it indexes
// kTransportButtons directly; LoadFromParams turns a stored "3" into 0.
void CSetupParamsDlg::DoDataExchange(bool toControls) {
  struct TextControl {
    int id;
    std::string* member;
  };
  const TextControl texts[] = {
      {1000, &m_members.datawireId},         {1009, &m_members.merchantId},   {1001, &m_members.terminalId},
      {1006, &m_members.tokenTypeId},        {1005, &m_members.primaryUrl},   {1010, &m_members.secondaryUrl},
      {1007, &m_members.additionalMerchantIds}, {1003, &m_members.clientServerPassword},
      {1016, &m_members.comPort},            {1017, &m_members.dialPrefix},   {1013, &m_members.authorizationPhone},
      {1022, &m_members.connectTimeout},
  };
  struct CheckControl {
    int id;
    bool* member;
  };
  const CheckControl checks[] = {
      {1012, &m_members.multiMerchant},      {1002, &m_members.useClientServerPassword},
      {1028, &m_members.noHostOnStartup},    {1033, &m_members.trayWhenMinimized},
      {1041, &m_members.verifySslCertificate}, {1011, &m_members.localDuplicateCheck},
  };
  auto* category = Control<QComboBox>(this, 1004);
  if (toControls) {
    for (const TextControl& c : texts) Control<QLineEdit>(this, c.id)->setText(Text(*c.member));
    for (const CheckControl& c : checks) Control<QCheckBox>(this, c.id)->setChecked(*c.member);
    category->setCurrentIndex(m_members.merchantCategory);
    Control<QRadioButton>(this, kTransportButtons[m_members.transport])->setChecked(true);
    // setValue clamps to the range given in BuildControls while the edit keeps its text: a timeout
    // of 60 puts the second up-down at 40 and the edit still shows 60.
    Control<QScrollBar>(this, 1018)->setValue(static_cast<int>(LeadingDigits(m_members.comPort)));
    Control<QScrollBar>(this, 1023)->setValue(static_cast<int>(LeadingDigits(m_members.connectTimeout)));
    return;
  }
  for (const TextControl& c : texts) *c.member = Control<QLineEdit>(this, c.id)->text().toStdString();
  for (const CheckControl& c : checks) *c.member = Control<QCheckBox>(this, c.id)->isChecked();
  m_members.merchantCategory = category->currentIndex();
  // If no button is checked, transport keeps its earlier value. The up-downs are not read back,
  // since the edits beside them hold the text.
  for (int i = 0; i < 3; ++i) {
    if (Control<QRadioButton>(this, kTransportButtons[i])->isChecked()) m_members.transport = i;
  }
}

void CSetupParamsDlg::accept() {
  // Nothing is stored: the controls show the store's values and cannot be changed.
  DoDataExchange(false);
  QDialog::accept();
}

// The flag is set before the download and stays set when it fails or the operator gives up, so
// ReloadRequested reports an attempt and not a success.
void CSetupParamsDlg::OnLoadNewParameters() {
  m_reload = true;
  CPleaseWaitShell progress;
  // The callback runs after a successful download and before the success box, so the new values
  // are already in the controls when the operator reads the message. After a failed load the old
  // values stay.
  LoadNewParameters(progress, m_interfaces, [this] {
    m_members = LoadFromParams();
    DoDataExchange(true);
  });
}
