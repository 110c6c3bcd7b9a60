/*
 * Paints pixmaps with QPainter for the window, tray, toolbar and About box. The public functions
 * choose size and colour; two helpers draw, one the card mark, the other a letter on a disc.
 */
#include "app/icons.h"

#include <QPainter>

namespace {

const QColor kBlue(0, 70, 160);

// A card with a stripe: the mark of the server in every size.
QPixmap CardPixmap(int size, const QColor& colour) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(colour);
  painter.setPen(Qt::NoPen);
  // The card is laid out on a 16 by 16 grid; at size 32 a unit is 2, giving a 28 by 20 card at (2,
  // 6).
  const qreal unit = size / 16.0;
  painter.drawRoundedRect(QRectF(unit, 3 * unit, 14 * unit, 10 * unit), unit, unit);
  painter.setBrush(Qt::white);
  painter.drawRect(QRectF(unit, 5.5 * unit, 14 * unit, 2 * unit));
  return pixmap;
}

QPixmap LetterPixmap(const QString& letter, const QColor& colour) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(colour);
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(QRectF(1, 1, 14, 14));
  // drawText paints with the pen, which NoPen above had switched off for the disc.
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setPixelSize(11);
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, letter);
  return pixmap;
}

}  // namespace

QIcon WindowIcon() {
  QIcon icon;
  icon.addPixmap(CardPixmap(32, kBlue));
  icon.addPixmap(CardPixmap(16, kBlue));
  return icon;
}

QIcon TrayIcon() { return QIcon(CardPixmap(16, kBlue)); }

QIcon SetupButtonIcon() { return QIcon(LetterPixmap("S", kBlue)); }

QIcon AboutButtonIcon() { return QIcon(LetterPixmap("?", QColor(0, 120, 60))); }

QPixmap AboutPicture(int resourceId) {
  // Any id but 150 gets the small green card.
  return resourceId == 150 ? CardPixmap(64, kBlue) : CardPixmap(32, QColor(0, 120, 60));
}
