/*
 * Takes one TempFolder through its whole life: the inner block enters it, fills it and changes the
 * environment, and the checks after the block show what its destructor undid.
 */
#include "testsupport/temp_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace testsupport {
namespace {

TEST(TempFolderTest, EntersAndRemovesTheFolderAndRestoresTheEnvironment) {
  const std::filesystem::path before = std::filesystem::current_path();
  // One variable is set and one unset beforehand, because the destructor restores them by
  // different calls, setenv and unsetenv.
  setenv("QRV_TEMP_FOLDER_TEST_SET", "old", 1);
  unsetenv("QRV_TEMP_FOLDER_TEST_UNSET");
  std::string path;
  {
    TempFolder folder;
    path = folder.Path();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(path));
    std::filesystem::create_directory(folder.File("sub"));
    // A file in a subfolder shows that removal goes down the tree.
    std::ofstream(folder.File("sub/file")) << "x";
    folder.SetEnv("QRV_TEMP_FOLDER_TEST_SET", "new");
    folder.SetEnv("QRV_TEMP_FOLDER_TEST_UNSET", "new");
    EXPECT_STREQ(getenv("QRV_TEMP_FOLDER_TEST_SET"), "new");
  }
  EXPECT_EQ(std::filesystem::current_path(), before);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_STREQ(getenv("QRV_TEMP_FOLDER_TEST_SET"), "old");
  EXPECT_EQ(getenv("QRV_TEMP_FOLDER_TEST_UNSET"), nullptr);
}

}  // namespace
}  // namespace testsupport
