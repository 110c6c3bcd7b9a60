// The program-wide result codes that reach a client and their fixed texts.
// Stateless; safe to call from any thread.
#pragma once

// General and request-processing codes.
constexpr int kResultProcessed = 0;  // a processed transaction or batch reply (shown 000000)
constexpr int kResultGeneralFailure = 1001;
constexpr int kResultInvalidCommandFormat = 1003;
constexpr int kResultInsufficientFields = 1004;
constexpr int kResultApiNotInitialized = 1006;
constexpr int kResultResponseTimeout = 1007;
constexpr int kResultUserAbort = 1010;
constexpr int kResultEmptyCommand = 1011;
constexpr int kResultDatabaseError = 1500;
constexpr int kResultReplyTooShort = 4001;
constexpr int kResultReplyNotDistinguishable = 4002;
constexpr int kResultHostLinkFailure = 4003;  // text: the record's ErrorText
constexpr int kResultWeakEncryption = 4004;
constexpr int kResultClearText = 4005;
constexpr int kResultOldClient = 4006;
constexpr int kResultUnrecognizedFormat = 4010;
constexpr int kResultDecryptFailed = 4011;
constexpr int kResultDebitNotModifiable = 4012;
constexpr int kResultAlreadyVoided = 4013;
constexpr int kResultRecordNotFound = 4014;
constexpr int kResultBatchInProgress = 4015;
constexpr int kResultNoRecords = 4016;
constexpr int kResultInvalidCheckDigit = 4017;
constexpr int kResultMerchantIdMissing = 4018;
constexpr int kResultTStreamMissing = 4019;
constexpr int kResultEncryptFailed = 4020;
constexpr int kResultRestaurantOnly = 4021;
constexpr int kResultInvoiceMissing = 4022;
constexpr int kResultRefNoMissing = 4023;
constexpr int kResultAuthThreadFailed = 4024;
constexpr int kResultGratuityOnReturn = 4025;
constexpr int kResultEbtNotModifiable = 4026;
constexpr int kResultShutdownRequested = 4027;
constexpr int kResultMicrRequired = 4028;
constexpr int kResultBatchFull = 4050;
constexpr int kResultUndefined = 8888;  // replaces any code without a text

// Field codes: the request field that failed its check.
constexpr int kFieldTransactionType = 100201;
constexpr int kFieldOperatorId = 100202;
constexpr int kFieldMemo = 100203;
constexpr int kFieldAccountNumber = 100204;
constexpr int kFieldExpirationDate = 100205;
constexpr int kFieldAuthCode = 100206;
constexpr int kFieldReferenceNumber = 100207;
constexpr int kFieldAuthAmount = 100208;
constexpr int kFieldCashBackAmount = 100209;
constexpr int kFieldGratuityAmount = 100210;
constexpr int kFieldPurchaseAmount = 100211;
constexpr int kFieldMagStripe = 100212;
constexpr int kFieldPinBlock = 100213;
constexpr int kFieldDervdKey = 100214;
constexpr int kFieldStateCode = 100215;
constexpr int kFieldDateOfBirth = 100216;
constexpr int kFieldCheckType = 100217;
constexpr int kFieldRoutingNumber = 100218;
constexpr int kFieldTranCode = 100219;
constexpr int kFieldMerchantId = 100220;
constexpr int kFieldTStreamType = 100221;
constexpr int kFieldBatchNumber = 100222;
constexpr int kFieldBatchItemCount = 100223;
constexpr int kFieldMicrInputType = 100224;
constexpr int kFieldDriversLicense = 100225;
constexpr int kFieldSequenceNumber = 100226;
constexpr int kFieldCardType = 100228;
constexpr int kFieldVoucherNo = 100229;
constexpr int kFieldTaxAmount = 100230;
constexpr int kFieldRecordNumber = 100231;
constexpr int kFieldTerminalId = 100232;
constexpr int kFieldPhoneNumber = 100245;
constexpr int kFieldRawToad = 100246;
constexpr int kFieldPrescriptionAmount = 100248;
constexpr int kFieldVisionAmount = 100249;
constexpr int kFieldDentalAmount = 100250;
constexpr int kFieldClinicalAmount = 100251;
constexpr int kFieldEncryptedFormat = 100252;
constexpr int kFieldAccountSource = 100253;
constexpr int kFieldEncryptedBlock = 100254;
constexpr int kFieldEncryptedKey = 100255;

constexpr int kFirstFieldCode = kFieldTransactionType;
constexpr int kLastFieldCode = kFieldEncryptedKey;

// The reply text of a field code is this prefix and the field text.
extern const char kInvalidFieldPrefix[];
extern const char kUndefinedResultText[];

// The fixed text of a code (for a field code the field's name alone); nullptr for a code
// without one, 4003 included, whose text is the record's ErrorText.
const char* ResultCodeText(int code);
