// Dialogs placed fully on the screen: one centred over a window near the screen's edge would
// put its caption and close box out of reach. Window thread only.
#pragma once

#include <QPoint>
#include <QRect>

// The top-left corner that puts the frame inside the area, moving it as little as it can; a
// frame larger than the area keeps its top-left corner, the caption, inside.
QPoint PlaceInside(const QRect& frame, const QRect& area);

// From now on every dialog is moved fully onto its screen as it is shown.
void KeepDialogsOnScreen();
