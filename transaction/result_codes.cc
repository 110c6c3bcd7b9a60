/*
 * Turns a numeric result code into its fixed English text by a binary search over one table built
 * at compile time. The table holds general codes and field codes together in ascending order, and
 * the build stops if that order is broken. A code without an entry yields a null pointer, so a
 * caller has to test the result before using it as a string. The two strings defined ahead of the
 * table are shared with other code through the header, for composing a reply around what the
 * lookup returns.
 */
#include "transaction/result_codes.h"

#include <algorithm>
#include <iterator>

// The extern declaration in the header gives this const array external linkage; without it the
// name would be local to this file. Code 100204, for example, has the text "Account Number" and so
// reads "Invalid Field - Account Number" in a reply.
const char kInvalidFieldPrefix[] = "Invalid Field - ";
// Kept outside the table: looking up kResultUndefined (8888) gives nullptr, not this text.
const char kUndefinedResultText[] = "Error to be defined.";

namespace {

// Both members are plain values, so the whole table can be constexpr and be checked by the
// static_assert below.
struct CodeText {
  int code;
  // Points to a string literal, which lives as long as the program; nothing here is owned or
  // freed.
  const char* text;
};

// Sorted by code for the binary search.
constexpr CodeText kCodeTexts[] = {
    {kResultGeneralFailure, "General Failure."},
    {kResultInvalidCommandFormat, "Invalid Command Format."},
    {kResultInsufficientFields, "Insufficient Fields "},
    {kResultApiNotInitialized, "StelvarData (Datawire) API Not Initialized."},
    {kResultResponseTimeout, "Timeout on Response"},
    {kResultUserAbort, "User Abort."},
    {kResultEmptyCommand, "Empty command string."},
    {kResultDatabaseError, "Database Error."},
    {kResultReplyTooShort, "Stelvar Response Length Error(too short)."},
    {kResultReplyNotDistinguishable, "Unable to parse response from Stelvar(Tran Type not distinguishable)."},
    {kResultWeakEncryption, "Weak Encryption Request NOT supported."},
    {kResultClearText, "Clear Text Request NOT supported."},
    {kResultOldClient, "Old Client NOT Supported"},
    {kResultUnrecognizedFormat, "Unrecognized Request Format."},
    {kResultDecryptFailed, "Error occured while decrypting request."},
    {kResultDebitNotModifiable, "DEBIT Transacations Cannot be modified."},
    {kResultAlreadyVoided, "Record Already Voided."},
    {kResultRecordNotFound, "Record NOT FOUND."},
    {kResultBatchInProgress, "Batch Settlement in Progress."},
    {kResultNoRecords, "NO records found!"},
    {kResultInvalidCheckDigit, "Invalid Check Digit. Check Acct Number."},
    {kResultMerchantIdMissing, "Merchant ID Missing."},
    {kResultTStreamMissing, "TStream Type Missing."},
    {kResultEncryptFailed, "Internal Server Error! Could Not Encrypt Response CALL PROVIDER."},
    {kResultRestaurantOnly, "Merchant Category MUST BE restaurant to process this request."},
    {kResultInvoiceMissing, "Invoice Number Missing."},
    {kResultRefNoMissing, "Reference Number Missing."},
    {kResultAuthThreadFailed, "Internal Server Error - Auth Thread Failed to Start Retry Trans/Restart Karvesh!"},
    {kResultGratuityOnReturn, "No Gratuity can be entered on a RETURN Transaction."},
    {kResultEbtNotModifiable, "EBT Transacations Cannot be modified."},
    {kResultShutdownRequested, "Karvesh is Being Requested to ShutDown Restart Karvesh!"},
    {kResultMicrRequired, "Data MUST BE MICR ID."},
    {kResultBatchFull, "Batch Full - MUST Settle."},
    {kFieldTransactionType, "Transaction Type"},
    {kFieldOperatorId, "Operator Id"},
    {kFieldMemo, "Memo"},
    {kFieldAccountNumber, "Account Number"},
    {kFieldExpirationDate, "Expiration Date"},
    {kFieldAuthCode, "Auth Code"},
    {kFieldReferenceNumber, "Reference Number"},
    {kFieldAuthAmount, "Auth Amount"},
    {kFieldCashBackAmount, "Cash Back Amount"},
    {kFieldGratuityAmount, "Gratuity Amount"},
    {kFieldPurchaseAmount, "Purchase Amount"},
    {kFieldMagStripe, "Mag Stripe"},
    {kFieldPinBlock, "Pin Block"},
    {kFieldDervdKey, "DervdKey"},
    {kFieldStateCode, "State Code"},
    {kFieldDateOfBirth, "Date of Birth"},
    {kFieldCheckType, "CheckType"},
    {kFieldRoutingNumber, "Routing #"},
    {kFieldTranCode, "Invalid TranCode."},
    {kFieldMerchantId, "Merchant ID."},
    {kFieldTStreamType, "TStream Type."},
    {kFieldBatchNumber, "Batch Number"},
    {kFieldBatchItemCount, "Batch Item Count."},
    {kFieldMicrInputType, "MICR Input Type"},
    {kFieldDriversLicense, "Driver's License"},
    {kFieldSequenceNumber, "Sequence Number"},
    {kFieldCardType, "Card Type"},
    {kFieldVoucherNo, "Voucher No"},
    {kFieldTaxAmount, "Tax Amount"},
    {kFieldRecordNumber, "Record Number"},
    {kFieldTerminalId, "Terminal ID."},
    {kFieldPhoneNumber, "Phone Number."},
    {kFieldRawToad, "Raw TOAD."},
    {kFieldPrescriptionAmount, "Prescription Amount"},
    {kFieldVisionAmount, "Vision Amount"},
    {kFieldDentalAmount, "Dental Amount"},
    {kFieldClinicalAmount, "Clinical/Other Amount"},
    {kFieldEncryptedFormat, "Encrypted Format"},
    {kFieldAccountSource, "Account Source"},
    {kFieldEncryptedBlock, "Encrypted Block"},
    {kFieldEncryptedKey, "Encrypted Key"},
};

// A new entry must go in at its numeric place, or the build fails here. Two entries with the same
// code would still pass, since neither is less than the other, and the lookup would then return
// only the first.
static_assert(std::is_sorted(std::begin(kCodeTexts), std::end(kCodeTexts),
                             [](const CodeText& a, const CodeText& b) { return a.code < b.code; }));

}  // namespace

const char* ResultCodeText(int code) {
  // Finds the first entry whose code is not below the one asked for, which need not be a match:
  // 4003 has no entry and lands on 4004.
  const auto* it = std::lower_bound(std::begin(kCodeTexts), std::end(kCodeTexts), code,
                                    [](const CodeText& entry, int value) { return entry.code < value; });
  // The end test must come first, because a code above the last entry, such as 100256, leaves
  // nothing to dereference. The equality test then turns a near miss such as 4003 into nullptr
  // instead of the text of 4004.
  return it != std::end(kCodeTexts) && it->code == code ? it->text : nullptr;
}
