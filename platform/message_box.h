// Operator message boxes. The application shell installs the handler that shows them; tests
// install one that scripts the answers. Called on the window thread only.
#pragma once

#include <functional>
#include <string>

// Buttons and answers, numbered as the design's callers test them.
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_ICONQUESTION = 0x20;  // added to the buttons
constexpr unsigned MB_TYPEMASK = 0xF;      // the buttons without the icon
constexpr int IDOK = 1;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

using MessageBoxHandler = std::function<int(const std::string& text, unsigned buttons)>;

// Replaces the handler; an empty one restores the default.
void SetMessageBoxHandler(MessageBoxHandler handler);

// Shows the text and returns the operator's answer. With no handler installed (no window yet)
// the text goes to standard error and the answer is IDOK, or IDNO for a yes/no question, so
// nothing is retried or confirmed without an operator.
int ShowMessageBox(const std::string& text, unsigned buttons);
