// One transaction over the dial link: wait for the host's ENQ, send the request frame, collect
// and check the response, answer bad frames with NAK, resend on the host's NAK, acknowledge.
#include <thread>

#include "dialbackup/dial_backup.h"
#include "dialbackup/dial_frames.h"
#include "foundation/text_helpers.h"
#include "platform/clock.h"

namespace {

// The first three are scaled by FixedDuration where they are used; kSettleMs is slept in full.
constexpr uint32_t kEnqWaitMs = 3000;
constexpr uint32_t kFrameWriteMs = 5000;
constexpr uint32_t kResponseBudgetMs = 35000;
constexpr uint32_t kSettleMs = 50;

// Lets the rest of a broken or unwanted transmission arrive, so that the purge after it catches
// that too.
void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs)); }

}  // namespace

// False means abort, lost carrier or timeout alike. ExchangeRequest ignores the result, as its own
// loop checks for abort and carrier again.
bool CDialBackup::WaitForEnq() {
  const uint32_t start = GetTickCount();
  while (ElapsedTicks(start, GetTickCount()) < FixedDuration(kEnqWaitMs)) {
    if (m_evtAbort.IsSignalled() || !m_serialPort.IsCarrierOn()) return false;
    if (m_serialPort.BytesWaiting() > 0) {
      const int n = m_serialPort.Read(-1);
      const uint8_t* bytes = m_serialPort.ReadBuffer();
      for (int i = 0; i < n; ++i)
        if (bytes[i] == DialFrame::kEnq) return true;
    } else {
      m_serialPort.WaitAbort(1);
    }
  }
  return false;
}

bool CDialBackup::ExchangeRequest(CTransaction& record) {
  // The low 16 bits of the STAN: 70000 gives 4464. Our ACK and NAK carry this id, whatever id the
  // host's frame had.
  const uint16_t frameId = static_cast<uint16_t>(record.Stan & 0xFFFF);
  const std::string request = BuildDataFrame(record.HostRequest, frameId);
  const std::string ack = BuildControlFrame(frameId, false);

  WaitForEnq();  // the request goes out after the ENQ or after the wait
  m_serialPort.WriteString(request, FixedDuration(kFrameWriteMs));
  // The budget counts from here; resends and incoming frames do not restart it.
  const uint32_t sent = GetTickCount();
  // Set in advance for the exit by timeout; the abort and carrier exits replace it.
  SetLastErrorText("Timeout on  Response (Dial).");

  enum class Receiver { kIdle, kInFrame, kAfterDle } state = Receiver::kIdle;
  std::string body;
  while (ElapsedTicks(sent, GetTickCount()) < FixedDuration(kResponseBudgetMs)) {
    if (m_serialPort.WaitAbort(1) == SerialResult::kAborted) {
      SetLastErrorText("Dial Backup Server Shutting Down.");
      return false;
    }
    if (!m_serialPort.IsCarrierOn()) {
      SetLastErrorText("Lost Carrier Waiting for Response.");
      return false;
    }
    if (m_serialPort.BytesWaiting() == 0 || m_serialPort.Read(1) != 1) continue;
    const uint8_t byte = m_serialPort.ReadBuffer()[0];

    // In this switch, continue goes on to the next byte. The break is reached only by an ETX
    // inside a frame and leads to the frame check below.
    switch (state) {
      case Receiver::kIdle:
        if (byte == DialFrame::kStx) {
          body.clear();
          state = Receiver::kInFrame;
        }
        continue;
      case Receiver::kAfterDle:
        // The byte after a DLE is data whatever its value, so an ETX here does not end the frame.
        body.push_back(static_cast<char>(byte));
        state = Receiver::kInFrame;
        continue;
      case Receiver::kInFrame:
        if (byte == DialFrame::kDle) {
          body.push_back(static_cast<char>(byte));
          state = Receiver::kAfterDle;
          continue;
        }
        if (byte != DialFrame::kEtx) {
          // An STX inside a frame is stored like other data. A frame that was cut off therefore
          // runs into the next one, and the two are checked as one body.
          body.push_back(static_cast<char>(byte));
          continue;
        }
        break;
    }

    // A whole frame.
    state = Receiver::kIdle;
    const bool valid = VerifyFrame(body);
    const uint8_t type = CharAt(body, 2);
    if (!valid) {
      Settle();
      m_serialPort.PurgeRx();
      // Sent after the purge, so that the host's repeat is not thrown away with the noise.
      m_serialPort.WriteString(BuildControlFrame(frameId, true), FixedDuration(kFrameWriteMs));
    } else if (type == DialFrame::kAck) {
      // the response follows
    } else if (type == DialFrame::kNak) {
      m_serialPort.WriteString(request, FixedDuration(kFrameWriteMs));
      Settle();
      m_serialPort.PurgeRx();
    } else if (type == DialFrame::kResponse) {
      // The reply lies between 6 leading and 2 trailing bytes: a body of 20 gives 12 from offset
      // 6, and a body of 8 gives an empty reply, which still counts as success.
      record.HostReply = SafeMid(body, 6, body.size() >= 8 ? body.size() - 8 : 0);
      m_serialPort.WriteString(ack, FixedDuration(kFrameWriteMs));
      return true;
    } else {
      Settle();
      m_serialPort.PurgeRx();
    }
    body.clear();
  }
  return false;
}
