/*
 * Checks merchant parameters from the bottom up: what a format accepts, how a record guards its
 * value, and how a whole set is read from and written to its semicolon-separated text. Expected
 * texts are spelled out in full, so a changed default, field order or format shows up as a
 * mismatch. The set tests run on a fixture that points the settings at a fresh folder, because
 * saved settings can change a default. The last test covers the sharing of records between copied
 * tables.
 */
#include "config/param_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/settings.h"
#include "testsupport/temp_folder.h"

namespace {

// The version is piece 0 and parameter n is piece n + 1, each ended by a semicolon. Two semicolons
// in a row mark the empty parameters 13 and 19, and the lone blank is the value of parameter 24.
const char kDefaultText[] = "3;27;0;0;0;N;0;0;0;482705;0;N;0000;N;;N;Y;N;0;1;;18005550100;3;N;0; ;1;00;0;";

// Each test reads the shipped settings from an empty settings folder.
class ParamSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder has to be set before the reload, so that settings of the machine running the test
    // cannot replace the shipped ones.
    folder.SetEnv("QRV_CONFIG_DIR", folder.File("cfg"));
    ReloadSettings();
  }
  void TearDown() override { ReloadSettings(); }

  static CParamSet Defaults() {
    CParamSet set;
    set.ResetToDefaults();
    return set;
  }

  testsupport::TempFolder folder;
};

struct ValidateCase {
  const char* type;
  // Bounds on the number of characters, both inclusive. YN1 does not use them, which is why 0 and
  // 0 go with a valid "Y".
  int min;
  int max;
  std::string value;
  bool valid;
};

TEST(ParamFormatTest, Validate) {
  const ValidateCase cases[] = {
      {"NS1", 6, 6, "482705", true},
      {"NS1", 6, 6, "48270", false},
      {"NS1", 6, 6, "4827051", false},
      {"NS1", 6, 6, "48270a", false},
      {"NS1", 1, 2, "", false},
      {"NS1", 1, 2, "-1", false},
      {"NS1", 0, 2, "", true},
      {"YN1", 0, 0, "Y", true},
      {"YN1", 0, 0, "N", true},
      {"YN1", 0, 0, "y", false},
      {"YN1", 0, 0, "", false},
      {"YN1", 0, 0, "YN", false},
      {"AN1", 1, 8, "Ab9z", true},
      {"AN1", 1, 8, "A-1", false},
      {"AN1", 1, 8, "A 1", false},
      {"AN1", 1, 8, "A\xC3\xA9", false},
      {"AN1", 1, 8, "123456789", false},
      {"AN1", 4, 4, "", false},
      {"AN2", 1, 50, "https://a.example:443/x?y=1;z", true},
      {"AN2", 1, 50, " ", true},
      {"AN2", 1, 50, "a\tb", false},
      {"AN2", 1, 50, "\x7F", true},
      {"AN2", 1, 50, "\x80", false},
      {"AN2", 1, 50, "", false},
      {"AN2", 0, 12, "", true},
      {"AN2", 0, 12, "1234567890123", false},
      {"INV", 0, 0, "", false},
      {"INV", 0, 10, "abc", false},
  };
  // The bounds are tried from both sides: 6..6 refuses five digits and seven. An empty text passes
  // for NS1 and AN2 when the minimum is 0, but INV refuses it even at 0..0. AN2 takes a blank and
  // 0x7F, yet neither a tab nor 0x80.
  for (const ValidateCase& c : cases) {
    CParamFormat format(c.type, c.min, c.max);
    EXPECT_EQ(format.Validate(c.value), c.valid)
        << c.type << " " << c.min << ".." << c.max << " [" << c.value << "]";
  }
  // The bounds are the same three times, so the type alone decides; an unknown type such as XX1
  // counts as unchecked.
  EXPECT_TRUE(CParamFormat("AN1", 0, 0).IsLengthChecked());
  EXPECT_FALSE(CParamFormat("YN1", 0, 0).IsLengthChecked());
  EXPECT_FALSE(CParamFormat("XX1", 0, 0).IsLengthChecked());
}

TEST(ParamFormatTest, DefaultValue) {
  const struct {
    const char* type;
    int min;
    int max;
    const char* expected;
  } cases[] = {
      {"NS1", 1, 2, "0"},  {"NS1", 6, 6, "000000"}, {"AN1", 4, 4, "0000"}, {"AN1", 0, 5, "0"},
      {"AN2", 1, 50, "0"}, {"AN2", 0, 12, ""},      {"AN2", 3, 9, "000"},  {"YN1", 0, 0, "N"},
      {"INV", 2, 4, ""},
  };
  // The default is built from the minimum length: 6 gives "000000" and 3 gives "000". With a
  // minimum of 0 the types differ, since AN1 still gives "0" while AN2 gives the empty text.
  for (const auto& c : cases) {
    EXPECT_EQ(CParamFormat(c.type, c.min, c.max).DefaultValue(), c.expected) << c.type << c.min;
  }
}

TEST(ParamRecordTest, SetValueKeepsTheValueWhenInvalid) {
  CParamRecord record(CParamFormat("NS1", 1, 2), "TRANSPORT METHOD", "0");
  // Three digits break the limit of 2, and the refusal must leave the earlier "0", not an empty or
  // shortened value.
  EXPECT_FALSE(record.SetValue("123"));
  EXPECT_EQ(record.GetValue(), "0");
  EXPECT_TRUE(record.SetValue("2"));
  EXPECT_EQ(record.GetValue(), "2");

  // A record made without a format gets INV, which refuses even the empty text, so it cannot be
  // filled before a real format is assigned.
  CParamRecord empty;
  EXPECT_EQ(empty.GetFormat().GetType(), "INV");
  EXPECT_FALSE(empty.SetValue(""));
  EXPECT_FALSE(empty.SetValue("Y"));
}

TEST_F(ParamSetTest, DefaultsTextForm) {
  CParamSet set = Defaults();
  EXPECT_EQ(set.ToString(), kDefaultText);
  EXPECT_EQ(set.ToString().size(), 76u);
  // Split plainly at ";": the version, 28 values and the empty piece after the last ";".
  std::vector<std::string> pieces{""};
  // Empty pieces have to survive the split; dropping them would shift every later index away from
  // its parameter number.
  for (char c : set.ToString()) {
    if (c == ';') {
      pieces.emplace_back();
    } else {
      pieces.back().push_back(c);
    }
  }
  // Fatal on a mismatch, because the fixed indexes below would otherwise reach past the end of the
  // vector.
  ASSERT_EQ(pieces.size(), 30u);
  EXPECT_EQ(pieces[0], "3");
  // The 1 skips the version, so parameter 13 is piece 14.
  EXPECT_EQ(pieces[1 + 13], "");
  EXPECT_EQ(pieces[1 + 19], "");
  EXPECT_EQ(pieces[1 + 24], " ");
  EXPECT_EQ(pieces[29], "");
}

TEST_F(ParamSetTest, DefaultRecordsCarryTheirKeysAndFormats) {
  CParamTable table = Defaults().GetTable();
  EXPECT_EQ(table.GetCount(), 28);
  const struct {
    int number;
    const char* key;
    const char* type;
    int min;
    int max;
  } rows[] = {
      {0, "NUMPARMS", "NS1", 1, 2},
      {4, "AQUIRE DID", "YN1", 0, 0},
      {8, "TOTALS PASSWORD", "NS1", 6, 6},
      {11, "TOKENIZATION-TOKEN TYPE ID", "AN1", 4, 4},
      {13, "TOVA CLIENT/SERVER PASSWORD", "AN2", 0, 12},
      {20, "AUTHORIZATION PHONE NUMBER", "NS1", 1, 11},
      {22, "PARM USE MULTIPLE MERCHANT IDS_20", "YN1", 0, 0},
      {27, "LANE IDS", "AN2", 1, 300},
  };
  for (const auto& row : rows) {
    const CParamRecord* record = table.Find(row.number);
    ASSERT_NE(record, nullptr) << row.number;
    EXPECT_EQ(record->GetKey(), row.key);
    EXPECT_EQ(record->GetFormat().GetType(), row.type);
    EXPECT_EQ(record->GetFormat().GetMinLength(), row.min);
    EXPECT_EQ(record->GetFormat().GetMaxLength(), row.max);
    // A default has to pass its own format, because reading the text form back validates each
    // value and would refuse it.
    EXPECT_TRUE(record->Validate(record->GetValue())) << row.number;
  }
  // 28 and -1 lie just outside 0..27. The answer "" is also what the empty parameter 13 gives, so
  // only Find can tell a missing number from an empty value.
  EXPECT_EQ(table.GetParamValue(28), "");
  EXPECT_EQ(table.GetParamValue(-1), "");
}

TEST_F(ParamSetTest, InstalledDefaultsForTotalsPasswordAndPhoneNumber) {
  std::string error;
  // Both settings are saved before Defaults() runs, since the defaults are filled in at the reset.
  ASSERT_TRUE(SaveSetting("params.default_totals_password", "135791", error)) << error;
  ASSERT_TRUE(SaveSetting("params.default_phone_number", "12125550000", error)) << error;
  CParamTable table = Defaults().GetTable();
  EXPECT_EQ(table.GetParamValue(PARAM_TOTALS_PASSWORD), "135791");
  EXPECT_EQ(table.GetParamValue(PARAM_AUTHORIZATION_PHONE), "12125550000");
}

struct FromStringCase {
  const char* name;
  std::string text;
  // False when the version does not match; a refused value in a later field still gives true and
  // leaves that parameter at its default.
  bool answer;
  std::string expected;  // the text form afterwards
};

TEST_F(ParamSetTest, FromString) {
  const std::string custom =
      "3;27;MERCH01;TERM0001;DW123;Y;1;https://a.example/sd;https://b.example/sd;123456;2;Y;"
      "AB12;Y;pass word;Y;N;Y;1;2;9,;15551234567;10;Y;3;Partner Inc.;4;ABC;1,2,3;";
  const FromStringCase cases[] = {
      {"defaults round trip", kDefaultText, true, kDefaultText},
      {"custom round trip", custom, true, custom},
      {"empty text", "", false, kDefaultText},
      {"other version", "4" + std::string(kDefaultText).substr(1), false, kDefaultText},
      {"version with a blank", "3 ;27;", false, kDefaultText},
      {"version only", "3;", true, kDefaultText},
      {"eight-digit parameter 0", "3;12345678;", true, kDefaultText},
      {"lower-case y for 15",
       "3;27;0;0;0;N;0;0;0;482705;0;N;0000;N;;N;y;N;0;1;;18005550100;3;N;0; ;1;00;0;", true,
       kDefaultText},
      {"fields after 29 ignored", custom + "junk;more;", true, custom},
      {"missing fields: only 13 and 19 take the empty text",
       "3;27;X1;;;;;;;;;;;;;;;;;;;;;;;;;;;", true,
       "3;27;X1;0;0;N;0;0;0;482705;0;N;0000;N;;N;Y;N;0;1;;18005550100;3;N;0; ;1;00;0;"},
  };
  // A new set for each case keeps values accepted by one text from showing up in the next.
  for (const FromStringCase& c : cases) {
    CParamSet set;
    EXPECT_EQ(set.FromString(c.text), c.answer) << c.name;
    EXPECT_EQ(set.ToString(), c.expected) << c.name;
  }
}

TEST_F(ParamSetTest, FromStringResetsToDefaultsFirst) {
  CParamSet set;
  ASSERT_TRUE(set.FromString("3;27;MERCH01;"));
  EXPECT_EQ(set.GetTable().GetParamValue(PARAM_MERCHANT_ID), "MERCH01");
  // The reset comes before the version is judged, so a refused text also wipes out the MERCH01
  // read earlier.
  EXPECT_FALSE(set.FromString("2;27;MERCH02;"));
  EXPECT_EQ(set.ToString(), kDefaultText);
  EXPECT_EQ(set.GetVersion(), "3");
}

TEST_F(ParamSetTest, DumpMasksThePasswords) {
  CParamSet set;
  // The text stops after parameter 13, so the later ones, such as the blank 24 checked below, show
  // their defaults.
  ASSERT_TRUE(set.FromString("3;27;0;0;0;N;0;0;0;482705;0;N;0000;Y;secret12;"));
  const std::string dump = set.Dump();
  EXPECT_EQ(dump.substr(0, 31), "Param Settings:\nVer=3\nNo.0 NUMP");
  // The mask has one asterisk per character: six here, eight for "secret12".
  EXPECT_NE(dump.find("\nNo.8 TOTALS PASSWORD.NS1.6.6.******\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("\nNo.13 TOVA CLIENT/SERVER PASSWORD.AN2.0.12.********\n"),
            std::string::npos);
  EXPECT_NE(dump.find("\nNo.24 PARTNER NAME.AN2.1.40. \n"), std::string::npos);
  // Searching the whole listing also catches a password printed outside its own row.
  EXPECT_EQ(dump.find("482705"), std::string::npos);
  EXPECT_EQ(dump.find("secret12"), std::string::npos);
  const std::string last = "\nNo.27 LANE IDS.AN2.1.300.0\n";
  EXPECT_EQ(dump.substr(dump.size() - last.size()), last);
}

TEST_F(ParamSetTest, SetTableReplacesAndCopiesAreIndependent) {
  CParamSet set = Defaults();
  CParamTable table = set.GetTable();
  // GetTable() hands out a copy, and the non-const Find gives that copy its own records before the
  // change, so the set still answers "0" on the next line.
  ASSERT_TRUE(table.Find(PARAM_TRANSPORT_METHOD)->SetValue("2"));
  EXPECT_EQ(set.GetTable().GetParamValue(PARAM_TRANSPORT_METHOD), "0");
  EXPECT_TRUE(set.SetTable(table));
  EXPECT_EQ(set.GetTable().GetParamValue(PARAM_TRANSPORT_METHOD), "2");

  // Each way of changing a table leaves its earlier copies as they were, and the reverse.
  const CParamTable before = table;
  // The records are shared with the earlier copy at this point; Find separates them first, which
  // leaves "2" in that copy.
  ASSERT_TRUE(table.Find(PARAM_TRANSPORT_METHOD)->SetValue("1"));
  // Replaces the whole record, its key and format included, not just the value.
  table.SetAt(PARAM_DIAL_PREFIX, CParamRecord(CParamFormat("AN1", 0, 10), "DIAL PREFIX", "9"));
  const CParamTable changed = table;
  // Gives this table a new empty map instead of clearing the shared one, which the copy made just
  // before still uses.
  table.RemoveAll();
  EXPECT_TRUE(table.IsEmpty());
  EXPECT_EQ(before.GetParamValue(PARAM_TRANSPORT_METHOD), "2");
  EXPECT_EQ(before.GetParamValue(PARAM_DIAL_PREFIX), "");
  EXPECT_EQ(changed.GetParamValue(PARAM_TRANSPORT_METHOD), "1");
  EXPECT_EQ(changed.GetParamValue(PARAM_DIAL_PREFIX), "9");
  // The dial prefix number was already present, so storing under it replaced a record and added
  // none.
  EXPECT_EQ(changed.GetCount(), before.GetCount());
}

}  // namespace
