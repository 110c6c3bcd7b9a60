#include "platform/message_box.h"

#include <gtest/gtest.h>

TEST(MessageBoxTest, HandlerGetsTheTextAndGivesTheAnswer) {
  std::string shown;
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
