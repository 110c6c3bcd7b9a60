// The medium of the merchant parameter store: ten text slots of up to 50 characters in the file
// "merchant_params" of the settings folder (platform/paths.h), private to the owner (folder
// 0700, file 0600). Writes are staged and reach the file together at Close, which replaces the
// whole file in one step (ReplaceWholeFile, platform/file_io.h), so a crash never leaves a
// mixture of two saves. One object is used by one thread at a time (the store's lock).
#pragma once

#include <array>
#include <cstdint>
#include <string>

// Failures of the medium. Each text names the file (or slot) and the system's reason.
constexpr int32_t kSlotsOpenFailed = 12001;   // "Unable to open the parameter file ..."
constexpr int32_t kSlotsReadFailed = 12002;   // "Unable to read parameter slot ..."
constexpr int32_t kSlotsWriteFailed = 12003;  // "Unable to write the parameter file ..."
constexpr int32_t kSlotsBadSlot = 12004;      // "Invalid parameter slot ..."
constexpr int kSlotCount = 10;
constexpr size_t kSlotSize = 50;

class CParamSlots {
 public:
  // Reads the file; a missing file is ten empty slots. False when it cannot be read.
  bool Open();
  // Slot k (1 to 10); false for a slot whose stored text is damaged (longer than 50).
  bool ReadSlot(int k, std::string& text);
  // Stages the text of slot k (1 to 10, at most 50 characters, no line break).
  bool WriteSlot(int k, const std::string& text);
  // Makes the staged writes durable in one step; true with nothing staged.
  bool Close();

  int32_t GetErrorCode() const { return m_errorCode; }
  const std::string& GetErrorText() const { return m_errorText; }

  // The file's place in the settings folder.
  static std::string Path();

 private:
  bool Fail(int32_t code, const std::string& text);

  std::string m_path;  // the file of the current opening
  std::array<std::string, kSlotCount> m_slots;
  std::array<bool, kSlotCount> m_damaged{};
  bool m_open = false;
  bool m_dirty = false;
  int32_t m_errorCode = 0;
  std::string m_errorText;
};
