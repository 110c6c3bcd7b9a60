/*
 * Tests how a record's result code becomes a clear error reply. BuildErrorResponse picks the text,
 * sets the record to refused and frames the document through BuildResponse; the tests read it back
 * with ReadPosReply. One table covers the special paths, a second lists each code that has a text,
 * and two scans over ResultCodeText make sure that no further code has one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "testsupport/pos_reply.h"
#include "transaction/result_codes.h"
#include "transaction/transaction.h"

namespace {

using testsupport::PosReply;
using testsupport::ReadPosReply;

// One row: the code and error text put into the record, then the return code and text the client
// must see.
struct ErrorCase {
  int code;
  const char* errorText;  // the record's ErrorText
  const char* returnCode;
  const char* text;
  // The record's ResultCode after the call. It differs from code where the code has no text,
  // because BuildErrorResponse then overwrites it with 8888.
  int codeAfter;
};

// Code 4003 takes its text from the record, even when that is empty, and does not fall back to
// 8888. Other codes ignore ErrorText, as the 4011 row shows. In the field range the prefix is put
// before the fixed text. It is added after the fallback, so 100227 has already become 8888 by then
// and gets no prefix.
const ErrorCase kCases[] = {
    {1001, "", "001001", "General Failure.", 1001},
    {1004, "", "001004", "Insufficient Fields ", 1004},
    {1010, "", "001010", "User Abort.", 1010},
    {4002, "", "004002", "Unable to parse response from Stelvar(Tran Type not distinguishable).", 4002},
    {4003, "DW:5 Host <down> & out", "004003", "DW:5 Host <down> & out", 4003},
    {4003, "", "004003", "", 4003},
    {4011, "ignored", "004011", "Error occured while decrypting request.", 4011},
    {4024, "", "004024", "Internal Server Error - Auth Thread Failed to Start Retry Trans/Restart Karvesh!", 4024},
    {4050, "", "004050", "Batch Full - MUST Settle.", 4050},
    {100201, "", "100201", "Invalid Field - Transaction Type", 100201},
    {100204, "", "100204", "Invalid Field - Account Number", 100204},
    {100218, "", "100218", "Invalid Field - Routing #", 100218},
    {100219, "", "100219", "Invalid Field - Invalid TranCode.", 100219},
    {100225, "", "100225", "Invalid Field - Driver's License", 100225},
    {100255, "", "100255", "Invalid Field - Encrypted Key", 100255},
    // Codes without a text are answered with 8888, without the field prefix.
    {100227, "", "008888", "Error to be defined.", 8888},
    {100247, "", "008888", "Error to be defined.", 8888},
    {100256, "", "008888", "Error to be defined.", 8888},
    {2005, "", "008888", "Error to be defined.", 8888},
    {0, "", "008888", "Error to be defined.", 8888},
    {1000, "", "008888", "Error to be defined.", 8888},
    {4007, "", "008888", "Error to be defined.", 8888},
    {500000, "", "008888", "Error to be defined.", 8888},
    {8888, "", "008888", "Error to be defined.", 8888},
    {-1, "", "008888", "Error to be defined.", 8888},
};

TEST(ErrorReplyTest, TableOfCodes) {
  for (const ErrorCase& c : kCases) {
    SCOPED_TRACE(c.code);
    CTransaction record;
    record.ResultCode = c.code;
    record.ErrorText = c.errorText;
    record.UserTraceData = "trace 42";
    // Starting from accepted shows that the call itself turns the record to refused. BuildResponse
    // depends on that: for an accepted record it would build an enciphered transaction reply and
    // not send the error text.
    record.IntakeStatus = IntakeStatus::kAccepted;
    record.KeyBlob = "0102";  // never used: error replies go in the clear

    const std::string frame = record.BuildErrorResponse();
    // The frame is also left in the record, where later code can pick it up.
    EXPECT_EQ(frame, record.FramedReply);
    EXPECT_EQ(record.ResultCode, c.codeAfter);
    EXPECT_EQ(record.IntakeStatus, IntakeStatus::kRefused);

    const PosReply reply = ReadPosReply(frame, "");
    ASSERT_TRUE(reply.ok) << reply.error;
    EXPECT_FALSE(reply.enciphered);
    // The five CmdResponse lines are the whole reply; an error carries no transaction element.
    EXPECT_EQ(reply.Paths(), (std::vector<std::string>{"CmdResponse/ResponseOrigin", "CmdResponse/QrvXReturnCode",
                                                       "CmdResponse/CmdStatus", "CmdResponse/TextResponse",
                                                       "CmdResponse/UserTraceData"}));
    EXPECT_EQ(reply.Value("CmdResponse/ResponseOrigin"), "Server");
    EXPECT_EQ(reply.Value("CmdResponse/QrvXReturnCode"), c.returnCode);
    // The status letter passed is E, which has no word of its own and so reads as Error for every
    // code.
    EXPECT_EQ(reply.Value("CmdResponse/CmdStatus"), "Error");
    EXPECT_EQ(reply.Value("CmdResponse/TextResponse"), c.text);
    EXPECT_EQ(reply.Value("CmdResponse/UserTraceData"), "trace 42");
  }
}

// Pins the control characters and the marker as well, which the table test sees only through the
// parser. The marker 0 tells the client that the body is clear XML.
TEST(ErrorReplyTest, WholeFrameByteForByte) {
  CTransaction record;
  record.ResultCode = 4005;
  record.UserTraceData = "T1";
  EXPECT_EQ(record.BuildErrorResponse(),
            "\x1c" "000\x02"
            "<?xml version=\"1.0\"?>\r\n"
            "<RStream>\r\n"
            "\t<CmdResponse>\r\n"
            "\t\t<ResponseOrigin>Server</ResponseOrigin>\r\n"
            "\t\t<QrvXReturnCode>004005</QrvXReturnCode>\r\n"
            "\t\t<CmdStatus>Error</CmdStatus>\r\n"
            "\t\t<TextResponse>Clear Text Request NOT supported.</TextResponse>\r\n"
            "\t\t<UserTraceData>T1</UserTraceData>\r\n"
            "\t</CmdResponse>\r\n"
            "</RStream>\r\n"
            "\x03");
}

// Every code with its text, as the clients know them; no other code has a text.
TEST(ErrorReplyTest, EveryCodeHasItsText) {
  // The texts are compared as the client gets them, so the field codes include the prefix that
  // BuildErrorResponse adds. Spelling, the trailing blank of 1004 and the full stops are part of
  // what is pinned; a changed text in the product has to be changed here too.
  const std::pair<int, std::string> kTexts[] = {
      {1001, "General Failure."},
      {1003, "Invalid Command Format."},
      {1004, "Insufficient Fields "},
      {1006, "StelvarData (Datawire) API Not Initialized."},
      {1007, "Timeout on Response"},
      {1010, "User Abort."},
      {1011, "Empty command string."},
      {1500, "Database Error."},
      {4001, "Stelvar Response Length Error(too short)."},
      {4002, "Unable to parse response from Stelvar(Tran Type not distinguishable)."},
      {4004, "Weak Encryption Request NOT supported."},
      {4005, "Clear Text Request NOT supported."},
      {4006, "Old Client NOT Supported"},
      {4010, "Unrecognized Request Format."},
      {4011, "Error occured while decrypting request."},
      {4012, "DEBIT Transacations Cannot be modified."},
      {4013, "Record Already Voided."},
      {4014, "Record NOT FOUND."},
      {4015, "Batch Settlement in Progress."},
      {4016, "NO records found!"},
      {4017, "Invalid Check Digit. Check Acct Number."},
      {4018, "Merchant ID Missing."},
      {4019, "TStream Type Missing."},
      {4020, "Internal Server Error! Could Not Encrypt Response CALL PROVIDER."},
      {4021, "Merchant Category MUST BE restaurant to process this request."},
      {4022, "Invoice Number Missing."},
      {4023, "Reference Number Missing."},
      {4024, "Internal Server Error - Auth Thread Failed to Start Retry Trans/Restart Karvesh!"},
      {4025, "No Gratuity can be entered on a RETURN Transaction."},
      {4026, "EBT Transacations Cannot be modified."},
      {4027, "Karvesh is Being Requested to ShutDown Restart Karvesh!"},
      {4028, "Data MUST BE MICR ID."},
      {4050, "Batch Full - MUST Settle."},
      {100201, "Invalid Field - Transaction Type"},
      {100202, "Invalid Field - Operator Id"},
      {100203, "Invalid Field - Memo"},
      {100204, "Invalid Field - Account Number"},
      {100205, "Invalid Field - Expiration Date"},
      {100206, "Invalid Field - Auth Code"},
      {100207, "Invalid Field - Reference Number"},
      {100208, "Invalid Field - Auth Amount"},
      {100209, "Invalid Field - Cash Back Amount"},
      {100210, "Invalid Field - Gratuity Amount"},
      {100211, "Invalid Field - Purchase Amount"},
      {100212, "Invalid Field - Mag Stripe"},
      {100213, "Invalid Field - Pin Block"},
      {100214, "Invalid Field - DervdKey"},
      {100215, "Invalid Field - State Code"},
      {100216, "Invalid Field - Date of Birth"},
      {100217, "Invalid Field - CheckType"},
      {100218, "Invalid Field - Routing #"},
      {100219, "Invalid Field - Invalid TranCode."},
      {100220, "Invalid Field - Merchant ID."},
      {100221, "Invalid Field - TStream Type."},
      {100222, "Invalid Field - Batch Number"},
      {100223, "Invalid Field - Batch Item Count."},
      {100224, "Invalid Field - MICR Input Type"},
      {100225, "Invalid Field - Driver's License"},
      {100226, "Invalid Field - Sequence Number"},
      {100228, "Invalid Field - Card Type"},
      {100229, "Invalid Field - Voucher No"},
      {100230, "Invalid Field - Tax Amount"},
      {100231, "Invalid Field - Record Number"},
      {100232, "Invalid Field - Terminal ID."},
      {100245, "Invalid Field - Phone Number."},
      {100246, "Invalid Field - Raw TOAD."},
      {100248, "Invalid Field - Prescription Amount"},
      {100249, "Invalid Field - Vision Amount"},
      {100250, "Invalid Field - Dental Amount"},
      {100251, "Invalid Field - Clinical/Other Amount"},
      {100252, "Invalid Field - Encrypted Format"},
      {100253, "Invalid Field - Account Source"},
      {100254, "Invalid Field - Encrypted Block"},
      {100255, "Invalid Field - Encrypted Key"},
  };
  // ResultCodeText has no entry for 4003, so it is put in by hand here and let through by hand in
  // the scan below.
  std::vector<int> listed = {4003};  // the record's own text, checked above
  for (const auto& [code, text] : kTexts) {
    CTransaction record;
    record.ResultCode = code;
    EXPECT_EQ(ReadPosReply(record.BuildErrorResponse(), "").Value("CmdResponse/TextResponse"), text) << code;
    // An unchanged code proves that the text was found and that the 8888 fallback was not taken.
    EXPECT_EQ(record.ResultCode, code);
    listed.push_back(code);
  }
  // The scan below runs upwards, while the list begins with 4003, so it has to be sorted before
  // the two can be compared.
  std::sort(listed.begin(), listed.end());
  std::vector<int> withText;
  // The scan goes from -1 to well past the field range. A code that gains a text without a row in
  // the table above shows up as an extra entry, and one that loses its text as a missing entry.
  for (int code = -1; code <= 200000; ++code)
    if (ResultCodeText(code) || code == 4003) withText.push_back(code);
  EXPECT_EQ(withText, listed);
}

// The field range has texts for exactly the codes the table lists; the gaps answer 8888.
TEST(ErrorReplyTest, FieldRangeGaps) {
  // Collects the codes between the two range limits that have no text, in rising order.
  std::vector<int> gaps;
  for (int code = kFirstFieldCode; code <= kLastFieldCode; ++code)
    if (!ResultCodeText(code)) gaps.push_back(code);
  // Two single gaps and the run from 100233 to 100244, fourteen codes in all. Giving one of them a
  // text means taking it out here and adding it to the table above.
  std::vector<int> expected = {100227, 100247};
  for (int code = 100233; code <= 100244; ++code) expected.push_back(code);
  // The run was added after 100247, so sorting is needed to match the rising order of the scan.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(gaps, expected);
  // A host link failure must stay without a fixed text, since its wording comes from the record's
  // ErrorText.
  EXPECT_EQ(ResultCodeText(kResultHostLinkFailure), nullptr);
}

}  // namespace
