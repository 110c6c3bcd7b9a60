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
// Ends every box the handler has open at once, whatever it answers.
using MessageBoxCloser = std::function<void()>;

// Replaces the handler and its closer; an empty handler restores the default.
void SetMessageBoxHandler(MessageBoxHandler handler, MessageBoxCloser closeOpenBoxes = {});

// Shows the text and returns the operator's answer. With no handler installed (no window yet),
// or once the boxes are answered safely, the text goes to standard error and the answer is the
// safe one, so nothing is retried or confirmed without an operator.
int ShowMessageBox(const std::string& text, unsigned buttons);

// The answer that risks nothing: No to a yes/no question, OK to a plain message.
int SafeAnswer(unsigned buttons);

// The program is being ended: the open boxes are closed as if answered with their safe answer,
// and every later box gets it without being shown.
void AnswerMessageBoxesSafely();
void ResetSafeAnswersForTests();
