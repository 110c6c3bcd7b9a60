// The request vocabulary: tag names of the client's request items, the values they may carry,
// card types, reversal reasons, merchant-parameter type codes and range, the transport
// service id. Every word is spelled here only; values are compared exactly, case included.
// Inline variables: one definition for the whole program, made before any later global of a
// file that includes this header.
#pragma once

#include <string>

// Card-type values
inline const std::string CARD_AMEX = "AMEX";
inline const std::string CARD_VISA = "VISA";
// The slash is part of the word, so a card type of "MC" does not equal it.
inline const std::string CARD_MC = "M/C";
inline const std::string CARD_DCLB = "DCLB";
inline const std::string CARD_DCVR = "DCVR";
inline const std::string CARD_JCB = "JCB";
inline const std::string CARD_OTHER = "OTHER";
// From here on the card types are in mixed case, unlike "VISA" or "OTHER" above. The text "Debit"
// is also that of TRANTYPE_DEBIT, but the constants belong to different items, CardType and
// TranType, and changing one leaves the other as it is.
inline const std::string CARD_DEBIT = "Debit";
inline const std::string CARD_PERSONAL_CHECK = "PersonalCheck";
inline const std::string CARD_COMPANY_CHECK = "CompanyCheck";
// One capital only: "FoodStamp" is a different word in an exact comparison.
inline const std::string CARD_FOODSTAMP = "Foodstamp";
inline const std::string CARD_CASH = "Cash";
// Both P's are capitals, so "Prepaid" does not match.
inline const std::string CARD_PREPAID = "PrePaid";

// Reversal reasons
inline const std::string REASON_UNDELIVERABLE_TO_CLIENT = "UndeliverableToClient";
inline const std::string REASON_PREVIOUS_REVERSAL_FAILED = "PreviousReversalFailed";
inline const std::string REASON_HOST_TIMEOUT_ON_RESPONSE = "HostTimeoutOnResponse";

// Five characters of text, not a number: it equals neither "0" nor "000000".
inline const std::string FIVE_ZEROS = "00000";

// TStream values
inline const std::string TSTREAM_TRANSACTION = "Transaction";
// The TStream word is "Admin" and the TranType word is "Administrative"; neither constant can
// stand in for the other.
inline const std::string TSTREAM_ADMIN = "Admin";

// Tag names of request items
inline const std::string TAG_TSTREAM = "TStream";
// None of the tag names contains "=". SplitKeyValues ends a key at the first "=", so a tag holding
// one could not be found in its map.
inline const std::string TAG_TRAN_CODE = "TranCode";
inline const std::string TAG_TRAN_TYPE = "TranType";
inline const std::string TAG_CARD_TYPE = "CardType";
inline const std::string TAG_TRACK2 = "Track2";
// A TextMap keeps the case of its keys: looking up "acctno" does not find an entry stored under
// "AcctNo".
inline const std::string TAG_ACCT_NO = "AcctNo";
inline const std::string TAG_EXP_DATE = "ExpDate";
inline const std::string TAG_DRIVERS_LICENSE = "DriversLicense";
inline const std::string TAG_STATE_CODE = "StateCode";
inline const std::string TAG_DATE_OF_BIRTH = "DateOfBirth";
inline const std::string TAG_PHONE_NO = "PhoneNo";
inline const std::string TAG_SEQUENCE_NO = "SequenceNo";
inline const std::string TAG_MICR = "MICR";
inline const std::string TAG_ROUTING_NO = "RoutingNo";
inline const std::string TAG_RAW_TOAD = "RawTOAD";
inline const std::string TAG_PURCHASE = "Purchase";
inline const std::string TAG_CASH_BACK = "CashBack";
inline const std::string TAG_AUTHORIZE = "Authorize";
inline const std::string TAG_GRATUITY = "Gratuity";
inline const std::string TAG_TAX = "Tax";
inline const std::string TAG_FSA_PRESCRIPTION = "FSAPrescription";
inline const std::string TAG_FSA_VISION = "FSAVision";
inline const std::string TAG_FSA_DENTAL = "FSADental";
inline const std::string TAG_FSA_CLINICAL = "FSAClinical";
inline const std::string TAG_RECORD_NO = "RecordNo";
inline const std::string TAG_FREQUENCY = "Frequency";

// RecordNo value
inline const std::string RECORD_NO_REQUESTED = "RecordNumberRequested";

// Frequency values
inline const std::string FREQUENCY_ONE_TIME = "OneTime";
inline const std::string FREQUENCY_RECURRING = "Recurring";

// Tag names of request items
inline const std::string TAG_CUSTOMER_CODE = "CustomerCode";
inline const std::string TAG_SELECTION = "Selection";
inline const std::string TAG_ACCOUNT_SOURCE = "AccountSource";
inline const std::string TAG_PIN_BLOCK = "PINBlock";
// The shortened spelling is the one to match; "DerivedKey" would be a different key.
inline const std::string TAG_DERVD_KEY = "DervdKey";
inline const std::string TAG_AUTH_CODE = "AuthCode";
inline const std::string TAG_REF_NO = "RefNo";
inline const std::string TAG_INVOICE_NO = "InvoiceNo";
inline const std::string TAG_VOUCHER_NO = "VoucherNo";
inline const std::string TAG_ADDRESS = "Address";
inline const std::string TAG_ZIP = "Zip";
inline const std::string TAG_MERCHANT_ID = "MerchantID";
inline const std::string TAG_TERMINAL_ID = "TerminalID";
inline const std::string TAG_OPERATOR_ID = "OperatorID";
inline const std::string TAG_MEMO = "Memo";
inline const std::string TAG_ACQ_REF_DATA = "AcqRefData";
inline const std::string TAG_CVV_DATA = "CVVData";
inline const std::string TAG_CVV_RESULT = "CVVResult";
inline const std::string TAG_AVS_RESULT = "AVSResult";
inline const std::string TAG_DUPLICATE = "Duplicate";
inline const std::string TAG_NAME = "Name";
inline const std::string TAG_BATCH_NO = "BatchNo";
inline const std::string TAG_BATCH_ITEM_COUNT = "BatchItemCount";
inline const std::string TAG_PARTIAL_AUTH = "PartialAuth";
inline const std::string TAG_CLIENT_ID = "ClientID";
// The eight tags from here to DebitReturnAmount are the full set of pairings of Credit or Debit,
// Purchase or Return, and Count or Amount: 2 x 2 x 2 = 8. The parts stand in that order in each
// name.
inline const std::string TAG_CREDIT_PURCHASE_COUNT = "CreditPurchaseCount";
inline const std::string TAG_CREDIT_PURCHASE_AMOUNT = "CreditPurchaseAmount";
inline const std::string TAG_CREDIT_RETURN_COUNT = "CreditReturnCount";
inline const std::string TAG_CREDIT_RETURN_AMOUNT = "CreditReturnAmount";
inline const std::string TAG_DEBIT_PURCHASE_COUNT = "DebitPurchaseCount";
inline const std::string TAG_DEBIT_PURCHASE_AMOUNT = "DebitPurchaseAmount";
inline const std::string TAG_DEBIT_RETURN_COUNT = "DebitReturnCount";
inline const std::string TAG_DEBIT_RETURN_AMOUNT = "DebitReturnAmount";
inline const std::string TAG_ENCRYPTED_FORMAT = "EncryptedFormat";
inline const std::string TAG_ENCRYPTED_BLOCK = "EncryptedBlock";
inline const std::string TAG_ENCRYPTED_KEY = "EncryptedKey";

// EncryptedFormat values: the encrypting card readers whose blocks are accepted
inline const std::string ENCFORMAT_UNIMAG_II = "UniMagIIQrv";
// Begins with "UniMag" just as ENCFORMAT_UNIMAG_II does, so the whole text has to be compared to
// tell the two apart.
inline const std::string ENCFORMAT_UNIMAG_SECUREMAG = "UniMagSecureMagQrv";
inline const std::string ENCFORMAT_INFINITE = "InfiniteQrv";

// PartialAuth value
inline const std::string PARTIAL_AUTH_ALLOW = "Allow";

// TranCode value
inline const std::string TRANCODE_REVERSE_FSA_SALE = "ReverseFSASale";

// Further words
inline const std::string WORD_QUERY = "Query";
inline const std::string WORD_NUM_FIELDS = "NumFields";

// TranType values
inline const std::string TRANTYPE_ADMINISTRATIVE = "Administrative";
inline const std::string TRANTYPE_CREDIT = "Credit";
inline const std::string TRANTYPE_DEBIT = "Debit";
inline const std::string TRANTYPE_EBT = "EBT";
inline const std::string TRANTYPE_CHECK_AUTH = "CheckAuth";
inline const std::string TRANTYPE_ECHECK = "ECheck";

// Entry sources: MICR values of a check, and the AccountSource value
inline const std::string SOURCE_READER = "Reader";
inline const std::string SOURCE_KEYED = "Keyed";
inline const std::string SOURCE_CONTACTLESS = "Contactless";

// TranCode values
inline const std::string TRANCODE_SALE = "Sale";
// Contains "Sale", as do "VoidSale" and "ReverseFSASale"; a substring search for TRANCODE_SALE
// would take them all for a plain sale.
inline const std::string TRANCODE_FSA_SALE = "FSASale";
inline const std::string TRANCODE_RETURN = "Return";
inline const std::string TRANCODE_VOID_SALE = "VoidSale";
inline const std::string TRANCODE_VOID_RETURN = "VoidReturn";
// "PreAuth" is also the start of "PreAuthCapture" and "PreAuthByRecordNo", so a prefix test cannot
// tell these codes apart.
inline const std::string TRANCODE_PRE_AUTH = "PreAuth";
inline const std::string TRANCODE_VOICE_AUTH = "VoiceAuth";
inline const std::string TRANCODE_PRE_AUTH_CAPTURE = "PreAuthCapture";
inline const std::string TRANCODE_AUTH_ONLY = "AuthOnly";
inline const std::string TRANCODE_ZERO_AUTH = "ZeroAuth";

// Duplicate value
inline const std::string DUPLICATE_OVERRIDE = "Override";

// CVVData values
inline const std::string CVV_NONE = "None";
inline const std::string CVV_ILLEGIBLE = "Illegible";

// TranCode values
inline const std::string TRANCODE_BALANCE = "Balance";
inline const std::string TRANCODE_VOUCHER = "Voucher";
// Begins with the whole of TRANCODE_VOUCHER; only a full comparison separates the two.
inline const std::string TRANCODE_VOUCHER_RETURN = "VoucherReturn";
// The codes from here to the end of the block end in "ByRecordNo". Except for the card lookup,
// each is a plain code with that suffix: "Sale" + "ByRecordNo" gives "SaleByRecordNo". They are
// written out rather than built from the plain constants, so changing a plain code does not change
// its partner here.
inline const std::string TRANCODE_SALE_BY_RECORD_NO = "SaleByRecordNo";
inline const std::string TRANCODE_AUTH_ONLY_BY_RECORD_NO = "AuthOnlyByRecordNo";
inline const std::string TRANCODE_ZERO_AUTH_BY_RECORD_NO = "ZeroAuthByRecordNo";
inline const std::string TRANCODE_FSA_SALE_BY_RECORD_NO = "FSASaleByRecordNo";
inline const std::string TRANCODE_RETURN_BY_RECORD_NO = "ReturnByRecordNo";
inline const std::string TRANCODE_PRE_AUTH_BY_RECORD_NO = "PreAuthByRecordNo";
inline const std::string TRANCODE_PRE_AUTH_CAPTURE_BY_RECORD_NO = "PreAuthCaptureByRecordNo";
inline const std::string TRANCODE_VOID_SALE_BY_RECORD_NO = "VoidSaleByRecordNo";
inline const std::string TRANCODE_VOID_RETURN_BY_RECORD_NO = "VoidReturnByRecordNo";
// There is no plain "CardLookup" constant in this header, so removing the suffix here gives a word
// without a partner.
inline const std::string TRANCODE_CARD_LOOKUP_BY_RECORD_NO = "CardLookupByRecordNo";
inline const std::string TRANCODE_BALANCE_BY_RECORD_NO = "BalanceByRecordNo";
// Ends with the whole text of TRANCODE_FSA_SALE_BY_RECORD_NO, so a suffix test would mistake the
// reversal for the sale.
inline const std::string TRANCODE_REVERSE_FSA_SALE_BY_RECORD_NO = "ReverseFSASaleByRecordNo";

// Selection values
inline const std::string SELECTION_SAVINGS = "Savings";
inline const std::string SELECTION_CHECKING = "Checking";

// Administrative TranCodes
inline const std::string ADMIN_BATCH_SUMMARY = "BatchSummary";
// The ADMIN_ words are values of TranCode, whereas "Admin" belongs to TStream and "Administrative"
// to TranType.
inline const std::string ADMIN_BATCH_CLOSE = "BatchClose";
inline const std::string ADMIN_DELETE_HOLDS = "DeleteHolds";
inline const std::string ADMIN_SERVER_VERSION = "ServerVersion";

// Merchant-parameter type codes
inline const std::string PARAM_TYPE_NS1 = "NS1";
inline const std::string PARAM_TYPE_YN1 = "YN1";
inline const std::string PARAM_TYPE_AN1 = "AN1";
// The digit belongs to the code: "AN1" and "AN2" are two types, so comparing the first two
// characters is not enough.
inline const std::string PARAM_TYPE_AN2 = "AN2";

// Service id of the secure transport, given to every transport client
inline const std::string TRANSPORT_SERVICE_ID = "151";

// Merchant parameters are numbered PARAM_FIRST to PARAM_LAST inclusive (28 of them).
inline constexpr int PARAM_FIRST = 0;
// The last valid number itself, not a count: a loop over the parameters runs while number <=
// PARAM_LAST, and a table of them needs PARAM_LAST - PARAM_FIRST + 1 places, 27 - 0 + 1 = 28.
inline constexpr int PARAM_LAST = 27;

// The product's version text: the server-version reply, the management request, the About box
inline const std::string PRODUCT_VERSION_TEXT = "QX 5.10";
