// The operator's message boxes as Qt shows them, captioned with the application title, and the
// stop signals (Ctrl-C, SIGTERM) turned into File, Exit. Window thread only.
#pragma once

class QWidget;

// Installs the message-box handler that shows each text modally and returns the answer.
void InstallOperatorMessageBoxes();

// From now on SIGINT and SIGTERM close the window as File, Exit does.
void CloseOnStopSignals(QWidget* mainWindow);
