/*
 * Scripted handlers play the operator before and at the program's end. Handler and safe-answer
 * flag are process-wide and the lambdas capture locals by reference, so a test clears what it
 * installs before it returns.
 */
#include "platform/message_box.h"

#include <gtest/gtest.h>

TEST(MessageBoxTest, HandlerGetsTheTextAndGivesTheAnswer) {
  std::string shown;
  // Neither button value, so the check below fails if the handler stores nothing.
  unsigned asked = 99;
  SetMessageBoxHandler([&](const std::string& text, unsigned buttons) {
    shown = text;
    asked = buttons;
    return IDYES;
  });
  EXPECT_EQ(ShowMessageBox("Retry?", MB_YESNO), IDYES);
  EXPECT_EQ(shown, "Retry?");
  EXPECT_EQ(asked, MB_YESNO);
  SetMessageBoxHandler(nullptr);
}

TEST(MessageBoxTest, WithoutAnOperatorNothingIsConfirmed) {
  SetMessageBoxHandler(nullptr);
  EXPECT_EQ(ShowMessageBox("Retry?", MB_YESNO), IDNO);
  EXPECT_EQ(ShowMessageBox("Failed.", MB_OK), IDOK);
}

TEST(MessageBoxTest, AtTheEndOpenBoxesCloseAndLaterOnesAreAnsweredSafely) {
  int closed = 0;
  int shown = 0;
  // The operator would confirm; the end of the program answers instead.
  SetMessageBoxHandler(
      [&](const std::string&, unsigned) {
        ++shown;
        AnswerMessageBoxesSafely();  // the stop signal comes while the box is open
        return IDYES;
      },
      [&] { ++closed; });
  EXPECT_EQ(ShowMessageBox("Retry?", MB_YESNO | MB_ICONQUESTION), IDNO);
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(ShowMessageBox("Parameter Load Failed - x\r\n\r\n  Try Again?", MB_YESNO), IDNO);
  EXPECT_EQ(ShowMessageBox("Failed to start TCP/IP Server!", MB_OK), IDOK);
  // Still 1: the two later boxes were answered without reaching the handler.
  EXPECT_EQ(shown, 1);
  // Left set, the flag would turn the IDYES expected by the first test into IDNO if that ran
  // later.
  ResetSafeAnswersForTests();
  SetMessageBoxHandler(nullptr);
}
