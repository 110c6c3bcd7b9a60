/*
 * Builds the modal About box and fills it from the version text and the stored partner name. The
 * constructor lays out pictures and empty labels, each named after its numeric id, then calls
 * OnInitDialog, which looks the labels up by those names and sets their text. OnAppAbout makes a
 * new box for each showing.
 */
#include "app/about_dlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/app_texts.h"
#include "app/icons.h"
#include "config/param_set.h"
#include "config/parameter_store.h"
#include "foundation/text_helpers.h"

const char CAboutDlg::kNotice[] = "Payment transaction server for the merchant's POS lanes.";

namespace {

QLabel* Picture(QWidget* parent, int resourceId) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::number(resourceId));
  label->setPixmap(AboutPicture(resourceId));
  label->setAlignment(Qt::AlignCenter);
  return label;
}

QLabel* CentredText(QWidget* parent, int id) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::number(id));
  label->setAlignment(Qt::AlignCenter);
  return label;
}

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("100");
  setWindowTitle("About");
  // White behind everything, blue static texts.
  QPalette colours = palette();
  colours.setColor(QPalette::Window, Qt::white);
  colours.setColor(QPalette::WindowText, QColor(0, 0, 255));
  setPalette(colours);
  setAutoFillBackground(true);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Picture(this, 150));
  layout->addWidget(CentredText(this, 1021));
  layout->addWidget(Picture(this, 136));
  layout->addWidget(CentredText(this, 1015));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
  // Last, because findChild returns null until the labels 1021 and 1015 are children of the
  // dialog.
  OnInitDialog();
}

bool CAboutDlg::OnInitDialog() {
  const std::string& edition = PRODUCT_VERSION_TEXT;
  // Keeps the last 7 characters; a shorter text starts at 0, since size() - 7 would wrap around as
  // unsigned. "QX 5.10" has exactly 7, so it is shown whole.
  findChild<QLabel*>("1021")->setText(QString::fromStdString(MidFrom(edition, edition.size() > 7 ? edition.size() - 7 : 0)));
  const std::string partner = g_ParameterStore.GetParameters().GetTable().GetParamValue(PARAM_PARTNER_NAME);
  findChild<QLabel*>("1015")->setText(QString::fromStdString(partner + "\r\n\r\n" + kNotice));
  return true;
}

void OnAppAbout(QWidget* parent) {
  CAboutDlg about(parent);
  about.exec();
}
