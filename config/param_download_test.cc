/*
 * Checks which replies the download parser accepts, and the exact text it gives for each refusal.
 * SetUp loads the parameter store from a temporary folder and builds one good record per
 * parameter, plus the challenge answer. A test then changes single records, and Body joins them
 * into a reply. The one parser object serves several parses within a test, so results left over
 * from an earlier parse would show.
 */
#include "config/param_download.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "config/parameter_store.h"
#include "platform/settings.h"
#include "testsupport/temp_folder.h"

namespace {

const char FS = '\x1c';

// A reply body built from the local definitions; each test bends some records.
class ParamDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder.SetEnv("QRV_CONFIG_DIR", folder.File("cfg"));
    ReloadSettings();
    // Parse compares with the store's table, so the store has to be loaded before any body is
    // parsed.
    ASSERT_TRUE(g_ParameterStore.LoadParameters());
    CParamSet defaults;
    defaults.ResetToDefaults();
    const CParamTable table = defaults.GetTable();
    for (const auto& [number, record] : table.Records()) {
      const CParamFormat& format = record.GetFormat();
      records[std::to_string(number)] = "P|" + format.GetType() + "|" +
                                        std::to_string(format.GetMinLength()) + "|" +
                                        std::to_string(format.GetMaxLength()) + "|" +
                                        record.GetValue();
    }
    records[std::to_string(PARAM_MERCHANT_ID)] = "P|AN1|1|8|MERCH01";
    records["500"] = "C|AN2|0|16|ANSWER123";
  }
  void TearDown() override { ReloadSettings(); }

  std::string Body() const {
    std::string body;
    // The map sorts its keys as text, so "10" comes before "2"; the parser must not depend on
    // number order.
    for (const auto& [key, value] : records) body += key + "=" + value + FS;
    return body;
  }

  // Parses the body; expects a failure with the text given.
  void ExpectFailure(const std::string& errorText) {
    CParamTable table;
    // A record put in beforehand makes the later emptiness check prove that Parse clears the
    // table.
    table.SetAt(3, CParamRecord());
    EXPECT_FALSE(download.Parse(Body(), table));
    EXPECT_EQ(download.GetErrorText(), errorText);
    EXPECT_TRUE(table.IsEmpty());
  }

  testsupport::TempFolder folder;
  std::map<std::string, std::string> records;
  CParamDownload download;
};

TEST_F(ParamDownloadTest, GoodReplyGivesTheNewTableWithLocalKeysAndFormats) {
  // A semicolon becomes a comma one for one, so the value's length, and with it the length check,
  // is unaffected.
  records["24"] = "P|AN2|1|40|Joe;s Diner";
  records["27"] = "P|AN2|1|300|1;2;3";
  CParamTable table;
  ASSERT_TRUE(download.Parse(Body(), table)) << download.GetErrorText();
  EXPECT_EQ(download.GetChallengeAnswer(), "ANSWER123");
  EXPECT_EQ(download.GetServiceError(), "");
  EXPECT_EQ(download.GetErrorText(), "");
  EXPECT_EQ(table.GetCount(), 28);
  EXPECT_EQ(table.GetParamValue(PARAM_MERCHANT_ID), "MERCH01");
  EXPECT_EQ(table.GetParamValue(PARAM_PARTNER_NAME), "Joe,s Diner");
  EXPECT_EQ(table.GetParamValue(PARAM_LANE_IDS), "1,2,3");
  const CParamRecord* port = table.Find(PARAM_MODEM_COM_PORT);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->GetKey(), "MODEM COM PORT");
  EXPECT_EQ(port->GetFormat().GetType(), "NS1");
  EXPECT_EQ(port->GetFormat().GetMaxLength(), 3);
}

TEST_F(ParamDownloadTest, LastRecordWithoutFsAndRecordsWithoutEqualsSign) {
  // The junk piece would raise the count to 29 if it were kept as a record, and the parse would
  // fail.
  std::string body = "junk without equals" + std::string(1, FS) + Body();
  // The last key in text order is "9", so parameter 9 loses its FS and must still be read.
  body.pop_back();  // the final FS
  CParamTable table;
  EXPECT_TRUE(download.Parse(body, table)) << download.GetErrorText();
  EXPECT_EQ(table.GetCount(), 28);
}

TEST_F(ParamDownloadTest, RecordCountMustBeTwentyEight) {
  records.erase("9");
  ExpectFailure("Expected 28 Parms Got 27");
  records["9"] = "P|NS1|1|2|0";
  records["28"] = "P|NS1|1|2|0";
  // Records 9 and 28 make 29 together. The empty 510 is taken out before counting, otherwise the
  // text would say 30.
  records["510"] = "E|AN2|0|99|";  // an empty service error counts as nothing
  ExpectFailure("Expected 28 Parms Got 29");
}

TEST_F(ParamDownloadTest, RecordOutsideTheRange) {
  // Record 9 is swapped for another key, which keeps the count at 28; otherwise the count check
  // would answer before the range check.
  records.erase("9");
  records["28"] = "P|NS1|1|2|0";
  ExpectFailure("Parm#: 28 is out of bounds.");
  records.erase("28");
  records["-1"] = "P|NS1|1|2|0";
  ExpectFailure("Parm#: -1 is out of bounds.");
}

TEST_F(ParamDownloadTest, FormatMismatches) {
  // The cases follow the order of the checks: type, minimum, maximum, format, then the narrower
  // value limits. The last two hold a single digit that their format allows, so only the later
  // checks can refuse them.
  const struct {
    const char* key;
    const char* value;
    const char* error;
  } cases[] = {
      {"18", "P|AN1|1|3|1",
       "Parm#: 18 [MODEM COM PORT] Receive Data Type: [AN1] is incorrect expecting: [NS1]."},
      {"18", "P|NS1|2|3|1", "Parm#: 18 MinLen 2 is incorrect [1]."},
      {"18", "P|NS1|1|x|1", "Parm#: 18 MaxLen x is incorrect [3]."},
      {"15", "P|YN1|0|0|y", "Parm#: 15 failed to Validate (1) [P|YN1|0|0|y]"},
      {"8", "P|NS1|6|6|12345", "Parm#: 8 failed to Validate (1) [P|NS1|6|6|12345]"},
      {"5", "P|NS1|1|2|3", "Parm#: 5 failed to Validate (2) [P|NS1|1|2|3]"},
      {"17", "P|NS1|1|2|3", "Parm#: 17 failed to Validate (3) [P|NS1|1|2|3]"},
  };
  for (const auto& c : cases) {
    const std::string saved = records[c.key];
    records[c.key] = c.value;
    ExpectFailure(c.error);
    records[c.key] = saved;
  }
  // The highest values still accepted: 2 for the transport method and 1 for the merchant category.
  records["17"] = "P|NS1|1|2|2";
  records["5"] = "P|NS1|1|2|1";
  CParamTable table;
  EXPECT_TRUE(download.Parse(Body(), table)) << download.GetErrorText();
}

TEST_F(ParamDownloadTest, ServiceErrorFailsWithoutErrorText) {
  records["510"] = "E|AN2|0|99|Merchant not found";
  // With 27 records left the count check would fail too; the empty error text shows that the
  // service error is handled before it.
  records.erase("3");  // whatever the others hold
  CParamTable table;
  EXPECT_FALSE(download.Parse(Body(), table));
  EXPECT_EQ(download.GetServiceError(), "Merchant not found");
  EXPECT_EQ(download.GetErrorText(), "");
  EXPECT_TRUE(table.IsEmpty());
}

TEST_F(ParamDownloadTest, NumberNamedTwiceLeavesAnotherMissing) {
  records.erase("6");
  // The count is still 28, but "5" and "05" both fill parameter 5, so only the final search for
  // gaps notices that 6 is absent.
  records["05"] = "P|NS1|1|2|1";
  ExpectFailure("Parm#: 6 is missing.");
}

TEST_F(ParamDownloadTest, ReplyWithoutChallengeAnswer) {
  records.erase("500");
  CParamTable table;
  // A missing answer is no parse failure; the caller sees it as an empty text and has to judge it.
  EXPECT_TRUE(download.Parse(Body(), table));
  EXPECT_EQ(download.GetChallengeAnswer(), "");
}

}  // namespace
