#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "testsupport/pos_reply.h"
#include "transaction/result_codes.h"
#include "transaction/transaction.h"

namespace {

using testsupport::PosReply;
using testsupport::ReadPosReply;

struct ErrorCase {
  int code;
  const char* errorText;  // the record's ErrorText
  const char* returnCode;
  const char* text;
  int codeAfter;
};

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
    record.IntakeStatus = IntakeStatus::kAccepted;
    record.KeyBlob = "0102";  // never used: error replies go in the clear

    const std::string frame = record.BuildErrorResponse();
    EXPECT_EQ(frame, record.FramedReply);
    EXPECT_EQ(record.ResultCode, c.codeAfter);
    EXPECT_EQ(record.IntakeStatus, IntakeStatus::kRefused);

    const PosReply reply = ReadPosReply(frame, "");
    ASSERT_TRUE(reply.ok) << reply.error;
    EXPECT_FALSE(reply.enciphered);
    EXPECT_EQ(reply.Paths(), (std::vector<std::string>{"CmdResponse/ResponseOrigin", "CmdResponse/QrvXReturnCode",
                                                       "CmdResponse/CmdStatus", "CmdResponse/TextResponse",
                                                       "CmdResponse/UserTraceData"}));
    EXPECT_EQ(reply.Value("CmdResponse/ResponseOrigin"), "Server");
    EXPECT_EQ(reply.Value("CmdResponse/QrvXReturnCode"), c.returnCode);
    EXPECT_EQ(reply.Value("CmdResponse/CmdStatus"), "Error");
    EXPECT_EQ(reply.Value("CmdResponse/TextResponse"), c.text);
    EXPECT_EQ(reply.Value("CmdResponse/UserTraceData"), "trace 42");
  }
}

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

// The field range has texts for exactly the codes the table lists; the gaps answer 8888.
TEST(ErrorReplyTest, FieldRangeGaps) {
  std::vector<int> gaps;
  for (int code = kFirstFieldCode; code <= kLastFieldCode; ++code)
    if (!ResultCodeText(code)) gaps.push_back(code);
  std::vector<int> expected = {100227, 100247};
  for (int code = 100233; code <= 100244; ++code) expected.push_back(code);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(gaps, expected);
  EXPECT_EQ(ResultCodeText(kResultHostLinkFailure), nullptr);
}

}  // namespace
