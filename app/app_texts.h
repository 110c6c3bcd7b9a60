// The application's fixed texts.
#pragma once

#include <string>

#include "foundation/vocabulary.h"

constexpr char kInstanceMutexName[] = "QrvStelvarTCPIP";
// Caption of every message box.
constexpr char kApplicationTitle[] = "QRVStelvarIP_Host";
constexpr char kLogFolder[] = "QUORVEL_LOGS";
// The About box shows the last 7 characters of the version text; the tray tip shows it whole.
inline const std::string kProductVersion = "Karvesh " + PRODUCT_VERSION_TEXT;
// The window's title before the view sets one, and the start of every title it sets.
constexpr char kWindowTitle[] = "Karvesh";
