#include "app/on_screen.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QScreen>
#include <QWindow>
#include <algorithm>

namespace {

// The window manager's frame around the dialog. Before its first showing the dialog's own is not
// known yet; the frame of a window already shown is the same.
QMargins FrameOf(const QWidget* dialog) {
  if (dialog->windowHandle() != nullptr && !dialog->windowHandle()->frameMargins().isNull()) {
    return dialog->windowHandle()->frameMargins();
  }
  for (const QWidget* shown : QApplication::topLevelWidgets()) {
    if (shown != dialog && shown->isVisible() && shown->windowHandle() != nullptr) {
      const QMargins margins = shown->windowHandle()->frameMargins();
      if (!margins.isNull()) return margins;
    }
  }
  return {};
}

class OnScreenPlacement : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* dialog = qobject_cast<QDialog*>(watched);
    if (event->type() != QEvent::Show || dialog == nullptr || !dialog->isWindow()) return false;
    const QWidget* over = dialog->parentWidget() != nullptr ? dialog->parentWidget()->window() : dialog;
    const QScreen* screen = over->screen();
    if (screen == nullptr) return false;
    // pos() is where the frame's top-left corner goes.
    const QMargins frame = FrameOf(dialog);
    const QRect outer(dialog->pos(), dialog->size().grownBy(frame));
    const QPoint placed = PlaceInside(outer, screen->availableGeometry());
    if (placed != dialog->pos()) dialog->move(placed);
    return false;
  }
};

}  // namespace

QPoint PlaceInside(const QRect& frame, const QRect& area) {
  const int x = std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width()));
  const int y = std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height()));
  return {x, y};
}

void KeepDialogsOnScreen() {
  static OnScreenPlacement* placement = nullptr;
  if (placement != nullptr) return;
  placement = new OnScreenPlacement;
  QApplication::instance()->installEventFilter(placement);
}
