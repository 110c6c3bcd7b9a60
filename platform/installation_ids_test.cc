/*
 * Exercises the two identifiers through their public calls: the device id against a file in a
 * temporary settings folder chosen by an environment variable, the machine id against the real
 * /etc/machine-id of the system running the test.
 */
#include "platform/installation_ids.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <string>

#include "platform/file_io.h"
#include "testsupport/temp_folder.h"

namespace {

const std::regex kIdForm("[0-9A-F]{32}");

TEST(InstallationIdsTest, DeviceIdIsMadeOnceAndKeptPrivate) {
  testsupport::TempFolder folder;
  folder.SetEnv("QRV_CONFIG_DIR", folder.File("config"));
  const std::string id = GetDeviceId();
  EXPECT_TRUE(std::regex_match(id, kIdForm)) << id;
  EXPECT_EQ(GetDeviceId(), id);

  struct stat info {};
  ASSERT_EQ(stat(folder.File("config/device_id").c_str(), &info), 0);
  // The mask drops the file-type bits, leaving the permissions alone to compare.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(InstallationIdsTest, DamagedDeviceIdFileIsReplaced) {
  testsupport::TempFolder folder;
  folder.SetEnv("QRV_CONFIG_DIR", folder.Path());
  // The unnamed stream closes at the end of this statement, so the bad text is in the file before
  // GetDeviceId looks.
  std::ofstream(folder.File("device_id")) << "not an id\n";
  const std::string id = GetDeviceId();
  EXPECT_TRUE(std::regex_match(id, kIdForm)) << id;
  std::string kept;
  FileError error;
  ASSERT_EQ(ReadWholeFile(folder.File("device_id"), kept, error), FileStatus::kOk);
  EXPECT_EQ(kept, id + "\n");
}

TEST(InstallationIdsTest, MachineIdIsStableAndNotTheSystemsOwn) {
  const std::string id = GetMachineId();
  if (id.empty()) GTEST_SKIP() << "no machine identifier on this system";
  EXPECT_TRUE(std::regex_match(id, kIdForm)) << id;
  EXPECT_EQ(GetMachineId(), id);
  std::string system;
  FileError error;
  ReadWholeFile("/etc/machine-id", system, error);
  EXPECT_EQ(system.find(id), std::string::npos);
  // The id is upper case, so a system id in lower case could differ by case alone; the second
  // search rules that out.
  for (char& c : system) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(system.find(id), std::string::npos);
}

}  // namespace
