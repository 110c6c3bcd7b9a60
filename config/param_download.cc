/*
 * Turns a reply body into a parameter table, all or nothing. Parse splits the body into records,
 * takes out the two special ones, then holds the rest against the table in g_ParameterStore, which
 * must therefore be loaded first. Accepted records gather in a local table that reaches the output
 * only after the last check. Fail records the first reason found and ends the parse.
 */
#include "config/param_download.h"

#include <algorithm>
#include <cstdarg>

#include "config/parameter_store.h"
#include "foundation/control_chars.h"
#include "foundation/text_helpers.h"
#include "foundation/vocabulary.h"

namespace {

constexpr int kParamCount = PARAM_LAST + 1;

// Field 5 of the record's value, removing the record; "" when absent or empty.
std::string TakeField5(TextMap& records, const std::string& key) {
  auto found = records.find(key);
  if (found == records.end() || found->second.empty()) return "";
  // Fields count from 1: in "C|AN2|0|16|ANSWER123" the fifth is ANSWER123. The split comes before
  // the erase, which destroys the value.
  FieldMap fields;
  SplitFields('|', found->second, fields);
  records.erase(found);
  return GetField(fields, 5);
}

}  // namespace

// Answers false so that a check can store its reason and leave Parse in one statement.
bool CParamDownload::Fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  m_errorText = FormatTextV(format, args);
  va_end(args);
  return false;
}

bool CParamDownload::Parse(const std::string& body, CParamTable& output) {
  output.RemoveAll();
  m_challengeAnswer.clear();
  m_serviceError.clear();
  m_errorText.clear();

  // ";" separates the stored text form, so no value may keep one.
  std::string text = body;
  std::replace(text.begin(), text.end(), ';', ',');
  TextMap records = SplitKeyValues(kFs, text);

  // Both special records must be gone before the count below, which is for parameters alone. The
  // challenge answer stays readable even if a later check fails.
  m_challengeAnswer = TakeField5(records, "500");
  m_serviceError = TakeField5(records, "510");
  if (!m_serviceError.empty()) return false;

  // Held as a local copy for the whole loop, because the definition pointers found below point
  // into it.
  const CParamTable local = g_ParameterStore.GetParameters().GetTable();
  if (static_cast<int>(records.size()) != kParamCount) {
    return Fail("Expected %d Parms Got %d", kParamCount, static_cast<int>(records.size()));
  }

  CParamTable received;
  for (const auto& [key, value] : records) {
    // The key is compared as a number, so "05" means parameter 5.
    const int number = LeadingNumber(key);
    const CParamRecord* definition = local.Find(number);
    if (number < PARAM_FIRST || number > PARAM_LAST || definition == nullptr) {
      return Fail("Parm#: %d is out of bounds.", number);
    }
    const CParamFormat& format = definition->GetFormat();
    FieldMap fields;
    SplitFields('|', value, fields);
    const std::string type = GetField(fields, 2);
    const std::string minLength = GetField(fields, 3);
    const std::string maxLength = GetField(fields, 4);
    const std::string newValue = GetField(fields, 5);
    if (type != format.GetType()) {
      return Fail("Parm#: %d [%s] Receive Data Type: [%s] is incorrect expecting: [%s].", number,
                  definition->GetKey().c_str(), type.c_str(), format.GetType().c_str());
    }
    if (LeadingNumber(minLength) != format.GetMinLength()) {
      return Fail("Parm#: %d MinLen %s is incorrect [%d].", number, minLength.c_str(),
                  format.GetMinLength());
    }
    if (LeadingNumber(maxLength) != format.GetMaxLength()) {
      return Fail("Parm#: %d MaxLen %s is incorrect [%d].", number, maxLength.c_str(),
                  format.GetMaxLength());
    }
    if (!format.Validate(newValue)) {
      return Fail("Parm#: %d failed to Validate (1) [%s]", number, value.c_str());
    }
    // Format and key text come from the local definition; the reply supplies just the value.
    received.SetAt(number, CParamRecord(format, definition->GetKey(), newValue));
    const int numeric = LeadingNumber(newValue);
    // The format allows two digits here, so "3" passes Validate and needs this narrower check.
    if (number == PARAM_MERCHANT_CATEGORY && numeric != 0 && numeric != 1) {
      return Fail("Parm#: %d failed to Validate (2) [%s]", number, value.c_str());
    }
    if (number == PARAM_TRANSPORT_METHOD && (numeric < 0 || numeric > 2)) {
      return Fail("Parm#: %d failed to Validate (3) [%s]", number, value.c_str());
    }
  }

  // 28 keys may still name one number twice ("5" and "05"), leaving another without a record.
  for (int number = PARAM_FIRST; number <= PARAM_LAST; ++number) {
    if (received.Find(number) == nullptr) return Fail("Parm#: %d is missing.", number);
  }
  // The output was emptied at the start and is filled only here, so a failure cannot leave half a
  // set.
  output = received;
  return true;
}
