// The application's fixed texts.
#pragma once

constexpr char kInstanceMutexName[] = "QrvStelvarTCPIP";
// Caption of every message box.
constexpr char kApplicationTitle[] = "QRVStelvarIP_Host";
constexpr char kLogFolder[] = "QUORVEL_LOGS";
constexpr char kProductVersion[] = "Karvesh QX 5.10";
// The About box shows its last 7 characters; the tray tip shows it whole.
constexpr char kEditionText[] = "QX 5.10";
// The window's title before the view sets one, and the start of every title it sets.
constexpr char kWindowTitle[] = "Karvesh";
