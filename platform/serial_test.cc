/*
 * Exercises the serial line against a simulated modem on a socket and, in the last test, against a
 * pseudo-terminal. A test first creates the far end, then opens the line through the COM number
 * setting, and after that alternates between pumping the far end and calling the line. That
 * alternation matters because the line gets its chance to send or to notice changes during calls
 * made on it. Results are read from the far end's collected data and lines, or from the line's own
 * status.
 */
#include "platform/serial.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "foundation/settings_fixture.h"
#include "testsupport/sim_far_end.h"

namespace {

using testsupport::SimFarEnd;

class SerialLineTest : public SettingsFixture {
 protected:
  void MapPort(int port, const std::string& device) { SaveTestSetting("serial.com" + std::to_string(port), device); }

  // A simulated line on COM3 with its far end connected; the settings have been applied.
  std::unique_ptr<SerialLine> OpenSim(SimFarEnd& far, bool ctsFlow = true) {
    // The tests build their far end on this same socket path, and must do so before calling here,
    // since opening fails when nobody listens.
    MapPort(3, "sim:" + folder_.File("line.sock"));
    std::string error;
    auto line = OpenSerialLine(3, error);
    EXPECT_TRUE(line) << error;
    EXPECT_TRUE(far.Accept());
    // ASSERT macros need a function returning void, so a failed open hands back null and the
    // caller's ASSERT_TRUE ends the test.
    if (!line) return line;
    SerialSettings settings;
    settings.baudRate = 19200;
    settings.ctsOutFlow = ctsFlow;
    settings.dtr = settings.rts = true;
    EXPECT_TRUE(line->Apply(settings));
    return line;
  }

  // The far end's lines once they read as wanted, or as they are after a second.
  static uint32_t LinesOnceThey(SerialLine& line, uint32_t wanted) {
    // Starts at a value that differs from wanted, so the line is queried at least once. The loop
    // then allows 500 tries of 2 ms, about one second.
    uint32_t lines = ~wanted;
    for (int i = 0; i < 500 && lines != wanted; ++i) {
      line.GetModemStatus(lines);
      usleep(2000);
    }
    return lines;
  }

  static std::string ReadAll(SerialLine& line) {
    // Twice the receive queue's capacity, so a single Read can empty a full queue.
    uint8_t buffer[8192];
    const int n = line.Read(buffer, sizeof buffer);
    return n > 0 ? std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(n)) : std::string();
  }
};

TEST_F(SerialLineTest, ComNumbersMapOntoDevices) {
  EXPECT_EQ(SerialDeviceName(1), "/dev/ttyS0");
  EXPECT_EQ(SerialDeviceName(3), "/dev/ttyS2");
  EXPECT_EQ(SerialDeviceName(200), "/dev/ttyS199");
  MapPort(2, "/dev/ttyUSB0");
  EXPECT_EQ(SerialDeviceName(2), "/dev/ttyUSB0");

  // Two ways to fail: a socket path without a listener and a device path that does not exist. Both
  // must give null and a reason.
  MapPort(4, "sim:" + folder_.File("nobody.sock"));
  MapPort(5, folder_.File("no-such-device"));
  std::string error;
  EXPECT_FALSE(OpenSerialLine(4, error));
  EXPECT_FALSE(error.empty());
  error.clear();
  EXPECT_FALSE(OpenSerialLine(5, error));
  EXPECT_FALSE(error.empty());
}

TEST_F(SerialLineTest, SimulatedLineCarriesDataAndModemLinesBothWays) {
  SimFarEnd far(folder_.File("line.sock"), simwire::kCts | simwire::kDsr);
  auto line = OpenSim(far);
  ASSERT_TRUE(line);
  far.Pump(50);
  EXPECT_EQ(far.lines, simwire::kDtr | simwire::kRts);

  uint32_t lines = 0;
  ASSERT_TRUE(line->GetModemStatus(lines));
  EXPECT_EQ(lines, MS_CTS_ON | MS_DSR_ON);

  const std::string bytes = "ATDT5551234\r";
  EXPECT_EQ(line->StartWrite(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), SerialWriteStart::kDone);
  far.Pump(50);
  EXPECT_EQ(far.data, bytes);

  far.SendData("\r\nCONNECT 19200\r\n");
  far.SendLines(simwire::kCts | simwire::kDsr | simwire::kCarrier | simwire::kRing);
  far.Pump(20);
  SerialStatus status;
  ASSERT_TRUE(testing::AssertionResult(line->QueryStatus(status)));
  // Two line breaks of 2 bytes each plus 13 characters of text make 17. The read that follows
  // still gets them all, so querying the status consumes nothing.
  EXPECT_EQ(status.inQueue, 17u);
  EXPECT_EQ(ReadAll(*line), "\r\nCONNECT 19200\r\n");
  ASSERT_TRUE(line->GetModemStatus(lines));
  EXPECT_EQ(lines, MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON | MS_RING_ON);

  EXPECT_TRUE(line->SetDtr(false));
  far.Pump(20);
  // RTS stays on, which shows that SetDtr changes its own line and leaves the other one as Apply
  // set it.
  EXPECT_EQ(far.lines, simwire::kRts);

  far.SendData("stale");
  far.Pump(20);
  line->PurgeRx();
  EXPECT_EQ(ReadAll(*line), "");
}

TEST_F(SerialLineTest, OutputWaitsForCtsUnderFlowControl) {
  SimFarEnd far(folder_.File("line.sock"), simwire::kDsr);
  auto line = OpenSim(far);
  ASSERT_TRUE(line);
  const std::string bytes(100, 'x');
  // The far end starts with DSR alone, so CTS is off and the whole write has to stay queued.
  EXPECT_EQ(line->StartWrite(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), SerialWriteStart::kPending);
  SerialStatus status;
  ASSERT_TRUE(line->QueryStatus(status));
  EXPECT_EQ(status.outQueue, 100u);
  EXPECT_TRUE(status.ctsHold);
  far.Pump(20);
  EXPECT_EQ(far.data, "");

  far.SendLines(simwire::kDsr | simwire::kCts);
  far.Pump(20);
  // This call is also what lets the line take in the raised CTS and send its queue, so it comes
  // before the far end's data is checked.
  ASSERT_TRUE(line->QueryStatus(status));
  EXPECT_EQ(status.outQueue, 0u);
  far.Pump(20);
  EXPECT_EQ(far.data, bytes);

  // A cancelled write never goes out.
  far.SendLines(simwire::kDsr);
  far.Pump(20);
  // Gives the line a chance to take in the dropped CTS, so that the next write is held back and
  // there is something to cancel.
  line->QueryStatus(status);
  line->StartWrite(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  line->CancelWrite();
  far.SendLines(simwire::kDsr | simwire::kCts);
  far.Pump(20);
  line->QueryStatus(status);
  far.Pump(20);
  // The 100 bytes are those of the first write; 200 would mean that the cancelled one went out
  // too.
  EXPECT_EQ(far.data.size(), 100u);
}

TEST_F(SerialLineTest, AFloodOverflowsTheReceiveQueueOnceAndAGoneModemDropsEveryLine) {
  SimFarEnd far(folder_.File("line.sock"), simwire::kDsr | simwire::kCts | simwire::kCarrier);
  auto line = OpenSim(far);
  ASSERT_TRUE(line);
  // Sends 12288 bytes towards a queue of 4096. The surplus is dropped and reported as one
  // CE_RXOVER, which the first query clears, so the second finds no error.
  far.SendData(std::string(3 * SerialLine::kInQueueBytes, 'z'));
  far.Pump(50);
  SerialStatus status;
  ASSERT_TRUE(line->QueryStatus(status));
  EXPECT_EQ(status.errors, CE_RXOVER);
  EXPECT_EQ(status.inQueue, SerialLine::kInQueueBytes);
  ASSERT_TRUE(line->QueryStatus(status));
  EXPECT_EQ(status.errors, 0u);

  far.Hangup();
  EXPECT_EQ(LinesOnceThey(*line, 0), 0u);
  const uint8_t byte = 'a';
  EXPECT_EQ(line->StartWrite(&byte, 1), SerialWriteStart::kFailed);
}

TEST_F(SerialLineTest, AModemSwitchedOffAndOnAgainServesTheOpenLine) {
  const uint8_t on = simwire::kDsr | simwire::kCts;
  // Held by pointer so that the test can destroy the modem while the line stays open.
  auto far = std::make_unique<SimFarEnd>(folder_.File("line.sock"), on);
  auto line = OpenSim(*far);
  ASSERT_TRUE(line);
  far.reset();
  EXPECT_EQ(LinesOnceThey(*line, 0), 0u);

  // Switched on again: the modem hears our lines and its own come back, on the same open line.
  SimFarEnd again(folder_.File("line.sock"), on);
  EXPECT_EQ(LinesOnceThey(*line, MS_DSR_ON | MS_CTS_ON), MS_DSR_ON | MS_CTS_ON);
  ASSERT_TRUE(again.Accept());
  const uint8_t bytes[] = {'A', 'T'};
  // Either kDone or kPending will do here, because the loop below gives the line further calls in
  // which to send what is left.
  EXPECT_NE(line->StartWrite(bytes, sizeof bytes), SerialWriteStart::kFailed);
  for (int i = 0; i < 100 && again.data.size() < 2; ++i) {
    again.Pump(10);
    ReadAll(*line);  // any call lets the line send
  }
  EXPECT_EQ(again.data, "AT");
  // Apply was not called again, so the line itself must have repeated its DTR and RTS to the new
  // modem.
  EXPECT_EQ(again.lines, simwire::kDtr | simwire::kRts);
}

TEST_F(SerialLineTest, WaitEventSeesCarrierAndEndsOnItsStopObject) {
  SimFarEnd far(folder_.File("line.sock"), 0);
  auto line = OpenSim(far);
  ASSERT_TRUE(line);
  line->SetEventMask(EV_RXCHAR | EV_RLSD);
  Event stop(true, false);
  uint32_t events = 0;
  bool seen = false;
  std::thread waiter([&] { seen = line->WaitEvent({&stop}, events); });
  // Leaves the waiter time to take its first sample. Carrier that was already on in that sample
  // would count as no change, and the join would not return.
  usleep(30000);
  far.SendLines(simwire::kCarrier);
  waiter.join();
  EXPECT_TRUE(seen);
  EXPECT_EQ(events, EV_RLSD);
  stop.Set();
  // Carrier is still on but no longer changes, so the wait ends through the signalled object and
  // returns false.
  EXPECT_FALSE(line->WaitEvent({&stop}, events));
}

TEST_F(SerialLineTest, TerminalDeviceCarriesData) {
  int master = -1, slave = -1;
  char name[256] = {};
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  MapPort(6, name);
  std::string error;
  auto line = OpenSerialLine(6, error);
  ASSERT_TRUE(line) << error;
  SerialSettings settings;
  settings.baudRate = 19200;
  ASSERT_TRUE(line->Apply(settings));
  // A rate outside the supported set is refused, and the line must go on working with the settings
  // applied before, as the transfer below shows.
  settings.baudRate = 57600;
  EXPECT_FALSE(line->Apply(settings));

  const std::string out = "AT\r";
  line->StartWrite(reinterpret_cast<const uint8_t*>(out.data()), out.size());
  char buffer[16] = {};
  ASSERT_EQ(read(master, buffer, sizeof buffer), 3);
  EXPECT_EQ(std::string(buffer, 3), out);
  // No line end follows these two bytes. A terminal left in canonical mode would hold them back,
  // so reading them shows that input is passed on byte by byte.
  ASSERT_EQ(write(master, "OK", 2), 2);
  // Read never blocks, so the bytes need time to arrive first.
  usleep(20000);
  EXPECT_EQ(ReadAll(*line), "OK");
  line.reset();
  close(slave);
  close(master);
}

}  // namespace
