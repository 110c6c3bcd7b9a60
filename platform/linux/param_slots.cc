/*
 * Keeps a fixed set of text slots in memory between Open and Close, backed by one file in the
 * settings folder. Open loads every slot, ReadSlot and WriteSlot touch only memory, and Close
 * writes the whole file back if a slot was written. Failures leave a code and a text in the object
 * and return false; a later success does not clear them.
 */
#include "platform/param_slots.h"

#include "platform/file_io.h"
#include "platform/paths.h"

// The file holds one line per slot, slot 1 first.

std::string CParamSlots::Path() { return SettingsFolder() + "/merchant_params"; }

bool CParamSlots::Fail(int32_t code, const std::string& text) {
  m_errorCode = code;
  m_errorText = text;
  return false;
}

bool CParamSlots::Open() {
  m_slots.fill("");
  m_damaged.fill(false);
  m_open = false;
  m_dirty = false;
  m_path = Path();
  std::string errorText;
  if (!MakePrivateFolder(SettingsFolder(), errorText)) {
    return Fail(kSlotsOpenFailed, "Unable to open the parameter file " + m_path + ": " + errorText);
  }
  // A missing file is no failure: every slot then starts out empty.
  std::string content;
  FileError error;
  if (ReadWholeFile(m_path, content, error) != FileStatus::kOk &&
      error.cause != FileErrorCause::kNotFound) {
    return Fail(kSlotsOpenFailed, "Unable to open the parameter file " + m_path + ": " +
                                      FileErrorText(error.systemError));
  }
  size_t start = 0;
  // Empty lines keep their place: "a", an empty line and "b" fill slots 1, 2 and 3. Lines beyond
  // kSlotCount are not loaded, and a last line without a line feed still counts.
  for (int k = 0; k < kSlotCount && start < content.size(); ++k) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    m_slots[k] = content.substr(start, end - start);
    // An overlong line is kept in full but ReadSlot refuses it. Close writes it back unchanged
    // unless WriteSlot has replaced it.
    m_damaged[k] = m_slots[k].size() > kSlotSize;
    start = end + 1;
  }
  m_open = true;
  return true;
}

bool CParamSlots::ReadSlot(int k, std::string& text) {
  text.clear();
  if (!m_open || k < 1 || k > kSlotCount) {
    return Fail(kSlotsBadSlot, "Invalid parameter slot " + std::to_string(k));
  }
  if (m_damaged[k - 1]) {
    return Fail(kSlotsReadFailed, "Unable to read parameter slot " + std::to_string(k) + " of " +
                                      m_path + ": damaged text");
  }
  text = m_slots[k - 1];
  return true;
}

bool CParamSlots::WriteSlot(int k, const std::string& text) {
  // A line break inside the text would shift every later slot by a line on the next Open.
  if (!m_open || k < 1 || k > kSlotCount || text.size() > kSlotSize ||
      text.find_first_of("\r\n") != std::string::npos) {
    return Fail(kSlotsBadSlot, "Invalid parameter slot " + std::to_string(k));
  }
  m_slots[k - 1] = text;
  m_damaged[k - 1] = false;
  m_dirty = true;
  return true;
}

bool CParamSlots::Close() {
  const bool dirty = m_dirty;
  m_open = false;
  m_dirty = false;
  if (!dirty) return true;
  std::string content;
  for (const std::string& slot : m_slots) content += slot + "\n";
  std::string errorText;
  // Runs before the contents are replaced, so the file exists with owner-only access by then.
  if (!MakePrivateFile(m_path, errorText)) {
    return Fail(kSlotsWriteFailed, "Unable to write the parameter file " + m_path + ": " + errorText);
  }
  FileError error;
  if (ReplaceWholeFile(m_path, content, error) != FileStatus::kOk) {
    return Fail(kSlotsWriteFailed, "Unable to write the parameter file " + m_path + ": " +
                                       FileErrorText(error.systemError));
  }
  return true;
}
