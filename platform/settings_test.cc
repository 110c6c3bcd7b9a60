/*
 * Checks the settings store through its public functions, using real files in a temporary folder
 * that the environment points to. The store keeps what it has read, so a test that writes files by
 * hand must call ReloadSettings before the next GetSetting, which WriteFile does. Reading a file
 * also produces the complaints, which the fixture's sink collects for the tests to count and
 * search. The later tests cover saving, the refusal to overwrite a faulty secrets file, and the
 * order in which environment variables choose the folders.
 */
#include "platform/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "testsupport/temp_folder.h"

namespace {

// One key for each file: the first is kept in settings.conf, the second in secrets.conf.
const char kPlainKey[] = "params.default_phone_number";
const char kSecretKey[] = "params.default_totals_password";

int ModeOf(const std::string& path) {
  struct stat info;
  // The mask strips the file type bits and leaves the permissions; -1 matches no mode, so a
  // missing file fails the comparison.
  return stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 0777) : -1;
}

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder.SetEnv("QRV_CONFIG_DIR", config);
    // Has to follow the environment change, or values read from an earlier test's folder would
    // still be served.
    ReloadSettings();
    SetSettingsComplaintSink([this](const std::string& text) { complaints.push_back(text); });
  }
  void TearDown() override {
    // The sink captures this fixture, so it must be gone before the fixture is destroyed.
    SetSettingsComplaintSink(nullptr);
    ReloadSettings();
  }

  void WriteFile(const std::string& name, const std::string& content, int mode) {
    std::string error;
    ASSERT_TRUE(MakePrivateFolder(config, error)) << error;
    std::ofstream(config + "/" + name) << content;
    // The mode a new file gets depends on the umask, so it is set explicitly. The temporary stream
    // has closed by now, and the reload comes last so that the next reading sees both content and
    // mode.
    chmod((config + "/" + name).c_str(), mode);
    ReloadSettings();
  }

  testsupport::TempFolder folder;
  // Declared after folder because its initializer uses it, and members are built in declaration
  // order.
  const std::string config = folder.File("home/.config/quorvel");
  std::vector<std::string> complaints;
};

TEST_F(SettingsTest, ShippedDefaultsWithoutFiles) {
  EXPECT_EQ(GetSetting(kPlainKey), "18005550100");
  EXPECT_EQ(GetSetting(kSecretKey), "482705");
  EXPECT_EQ(GetSetting("no.such.key"), "");
  EXPECT_TRUE(complaints.empty());
}

TEST_F(SettingsTest, EveryKnownKeyIsUniqueAndDescribed) {
  std::vector<std::string> keys;
  for (const SettingKey& row : KnownSettings()) {
    EXPECT_EQ(std::find(keys.begin(), keys.end(), row.key), keys.end()) << row.key;
    EXPECT_NE(std::string(row.description), "") << row.key;
    keys.push_back(row.key);
  }
}

TEST_F(SettingsTest, InstalledValuesAndComplaintsOncePerReading) {
  WriteFile("settings.conf",
            "# comment\n\n  params.default_phone_number =  12125550000  \r\n"
            "colour = blue\nno equals sign here\n = nothing\n"
            "params.default_totals_password = 111111\n",
            0644);
  WriteFile("secrets.conf", "params.default_totals_password=222222\n", 0600);
  EXPECT_EQ(GetSetting(kPlainKey), "12125550000");
  EXPECT_EQ(GetSetting(kSecretKey), "222222");  // a secret in the plain file is ignored
  ASSERT_EQ(complaints.size(), 4u);
  EXPECT_NE(complaints[0].find("line 4: unknown setting \"colour\""), std::string::npos);
  EXPECT_NE(complaints[1].find("line 5: not a \"key = value\" line"), std::string::npos);
  EXPECT_NE(complaints[2].find("line 6: not a \"key = value\" line"), std::string::npos);
  EXPECT_NE(complaints[3].find("line 7: \"params.default_totals_password\" belongs in secrets.conf"),
            std::string::npos);
  // The file has already been read, so another lookup must not repeat its complaints.
  GetSetting(kPlainKey);
  EXPECT_EQ(complaints.size(), 4u);
}

TEST_F(SettingsTest, PortThatIsNoPortIsRefusedAndTheShippedOneStands) {
  const struct {
    const char* value;
    uint16_t port;  // 443: refused
  } cases[] = {{"8443", 8443}, {"1", 1}, {"65535", 65535}, {"0443", 443}, {"abc", 443}, {"70000", 443},
               {"65536", 443}, {"0", 443}, {"-1", 443}, {"44x", 443}, {"4 43", 443}, {"", 443}, {"99999999999", 443}};
  for (const char* key : {"transport.port", "mgmt.port"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(key) + " = " + c.value);
      complaints.clear();
      WriteFile("settings.conf", std::string(key) + " = " + c.value + "\n", 0644);
      EXPECT_EQ(GetPortSetting(key), c.port);
      // The value 0443 also gives 443 but is a valid number, so it counts as accepted: its text is
      // returned unchanged and there is no complaint.
      const bool refused = c.port == 443 && std::string(c.value) != "0443";
      EXPECT_EQ(GetSetting(key), refused ? "443" : c.value);
      ASSERT_EQ(complaints.size(), refused ? 1u : 0u);
      if (refused) {
        EXPECT_NE(complaints[0].find(std::string("line 1: \"") + key + "\" = \"" + c.value +
                                     "\" is no TCP port (1 to 65535); the shipped 443 is used"),
                  std::string::npos)
            << complaints[0];
      }
    }
  }
  EXPECT_FALSE(IsPortSetting(kPlainKey));
  EXPECT_EQ(GetPortSetting(kPlainKey), 0);
}

TEST_F(SettingsTest, SecretsFileOthersCanReadIsIgnored) {
  // The content is valid and the file's mode is the only fault, so the shipped default can only
  // come from the permission check.
  WriteFile("secrets.conf", "params.default_totals_password = 333333\n", 0644);
  EXPECT_EQ(GetSetting(kSecretKey), "482705");
  ASSERT_EQ(complaints.size(), 1u);
  EXPECT_NE(complaints[0].find("can be read by others"), std::string::npos);
}

TEST_F(SettingsTest, ComplaintsFoundBeforeTheSinkAreHandedOverLater) {
  SetSettingsComplaintSink(nullptr);
  WriteFile("settings.conf", "bogus = 1\n", 0600);
  // Complaints arise on reading, not on writing, so this lookup is needed to produce one while no
  // sink is set.
  GetSetting(kPlainKey);
  EXPECT_TRUE(complaints.empty());
  SetSettingsComplaintSink([this](const std::string& text) { complaints.push_back(text); });
  EXPECT_EQ(complaints.size(), 1u);
}

TEST_F(SettingsTest, SaveSettingCreatesPrivateFilesAndReplacesTheLine) {
  std::string error;
  ASSERT_TRUE(SaveSetting(kSecretKey, "444444", error)) << error;
  EXPECT_EQ(ModeOf(config + "/secrets.conf"), 0600);
  EXPECT_EQ(ModeOf(config), 0700);
  EXPECT_EQ(GetSetting(kSecretKey), "444444");
  ASSERT_TRUE(SaveSetting(kSecretKey, "555555", error)) << error;
  ASSERT_TRUE(SaveSetting(kPlainKey, "19995550000", error)) << error;
  EXPECT_EQ(GetSetting(kSecretKey), "555555");
  EXPECT_EQ(GetSetting(kPlainKey), "19995550000");
  std::ifstream secrets(config + "/secrets.conf");
  std::string content((std::istreambuf_iterator<char>(secrets)), std::istreambuf_iterator<char>());
  // Comparing the whole file shows that the second save replaced the first line; an appended line
  // would also have read back as the new value.
  EXPECT_EQ(content, "params.default_totals_password = 555555\n");

  EXPECT_FALSE(SaveSetting("no.such.key", "1", error));
  // A line break in the value would split the entry into two lines of the file.
  EXPECT_FALSE(SaveSetting(kPlainKey, "1\n2", error));
  EXPECT_TRUE(complaints.empty());
}

TEST_F(SettingsTest, ASecretsFileThatIsIgnoredOrDamagedIsNeverWrittenOver) {
  struct Case {
    const char* name;
    std::string content;
    int mode;
    const char* problem;
  };
  const std::string good = "params.default_totals_password = 666666\njournal.key = 00112233445566778899AABBCCDDEEFF\n";
  const Case cases[] = {
      {"others can read it", good, 0644, "can be read by others"},
      {"cut", good.substr(0, good.size() - 7), 0600, "cut short"},
      {"garbled", good + "\x13\x8f\xc2 x\n", 0600, "line 3 is not"},
      {"binary", good + std::string("a = \0\n", 6), 0600, "binary"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("secrets.conf", c.content, c.mode);
    EXPECT_NE(SecretsFileProblem().find(c.problem), std::string::npos) << SecretsFileProblem();
    std::string error;
    EXPECT_FALSE(SaveSetting(kSecretKey, "777777", error));
    EXPECT_EQ(error, SecretsFileProblem());
    std::ifstream secrets(config + "/secrets.conf", std::ios::binary);
    // The refused save must leave the file byte for byte as it was, and its mode too, so that the
    // owner can still repair it.
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(secrets)), std::istreambuf_iterator<char>()), c.content);
    EXPECT_EQ(ModeOf(config + "/secrets.conf"), c.mode);
    EXPECT_TRUE(SaveSetting(kPlainKey, "19995550000", error)) << "plain settings are saved still: " << error;
  }
  // The same content with the right mode is accepted, so the refusals above came from the faults
  // and not from the keys or values.
  WriteFile("secrets.conf", good, 0600);
  EXPECT_EQ(SecretsFileProblem(), "");
  std::string error;
  EXPECT_TRUE(SaveSetting(kSecretKey, "777777", error)) << error;
}

TEST(PathsTest, FoldersFollowTheEnvironment) {
  testsupport::TempFolder folder;
  folder.SetEnv("HOME", "/home/merchant");
  // An empty variable counts as unset, and a relative XDG_DATA_HOME is ignored, so both folders
  // fall back to their places under HOME.
  folder.SetEnv("QRV_CONFIG_DIR", "");
  folder.SetEnv("XDG_CONFIG_HOME", "");
  folder.SetEnv("XDG_DATA_HOME", "relative/ignored");
  EXPECT_EQ(SettingsFolder(), "/home/merchant/.config/quorvel");
  EXPECT_EQ(DataFolder(), "/home/merchant/.local/share/quorvel");
  folder.SetEnv("XDG_CONFIG_HOME", "/xdg/config");
  EXPECT_EQ(SettingsFolder(), "/xdg/config/quorvel");
  // This variable wins although XDG_CONFIG_HOME is still set, and its value is used as it stands,
  // with no subfolder added.
  folder.SetEnv("QRV_CONFIG_DIR", "/etc/qrv-test");
  EXPECT_EQ(SettingsFolder(), "/etc/qrv-test");
}

}  // namespace
