// The program's pictures, drawn at run time. Window thread only (after the application object).
#pragma once

#include <QIcon>
#include <QPixmap>

QIcon WindowIcon();        // 32x32 and 16x16
QIcon TrayIcon();          // resource 144, 16x16
QIcon SetupButtonIcon();   // toolbar, 16x16
QIcon AboutButtonIcon();   // toolbar, 16x16
QPixmap AboutPicture(int resourceId);  // 150 and 136
