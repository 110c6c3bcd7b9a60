/*
 * Checks CSerialPort against a simulated far end that records the bytes and line signals it
 * receives. Most of the tests open the port through one helper, which chooses the signals the far
 * end raises, and then compare result codes with what arrived. Pump gives the far end time to take
 * in what the port sent before its record is read.
 */
#include "dialbackup/serial_port.h"

#include <gtest/gtest.h>

#include <string>

#include "dialbackup/dial_test_env.h"
#include "testsupport/sim_far_end.h"

namespace {

using testsupport::SimFarEnd;

class SerialPortTest : public DialTest {
 protected:
  void OpenWithModemLines(uint8_t lines) {
    // The far end has to be listening before Open, and it accepts the connection only afterwards.
    far_ = std::make_unique<SimFarEnd>(SocketPath(), lines);
    ASSERT_TRUE(far_->Listening());
    ASSERT_TRUE(port_.Open(kPort, 19200, 'N', '8', '1'));
    ASSERT_TRUE(far_->Accept());
    far_->Pump(30);
  }

  std::unique_ptr<SimFarEnd> far_;
  CSerialPort port_;
};

TEST_F(SerialPortTest, OpenRefusesWhatThePortCannotDo) {
  struct Case {
    int port;
    uint32_t speed;
    char parity, dataBits, stopBits;
  };
  // Each row has one bad value: speed, parity, data bits, stop bits, then a port number just below
  // and just above the range.
  const Case refused[] = {{kPort, 57600, 'N', '8', '1'}, {kPort, 19200, 'M', '8', '1'}, {kPort, 19200, 'N', '6', '1'},
                          {kPort, 19200, 'N', '8', '3'}, {0, 19200, 'N', '8', '1'},     {256, 19200, 'N', '8', '1'}};
  // A far end for each open: one that takes no connection would hold the open for its lines.
  const auto freshFarEnd = [this] {
    // Destroys the old far end before the new one is built on the same socket path; the assignment
    // alone would build the new one first.
    far_.reset();
    far_ = std::make_unique<SimFarEnd>(SocketPath(), simwire::kCts | simwire::kDsr);
  };
  for (const Case& c : refused) {
    freshFarEnd();
    EXPECT_FALSE(port_.Open(c.port, c.speed, c.parity, c.dataBits, c.stopBits)) << c.port << " " << c.speed << c.parity;
    EXPECT_FALSE(port_.IsOpen());
  }
  freshFarEnd();
  EXPECT_TRUE(port_.Open(kPort, 2400, 'e', '7', '2'));
  EXPECT_TRUE(port_.IsOpen());
  EXPECT_TRUE(port_.Close());
  EXPECT_FALSE(port_.IsDsrOn());
}

TEST_F(SerialPortTest, WritesOfMoreThanTheBufferAreCut) {
  OpenWithModemLines(simwire::kCts | simwire::kDsr);
  EXPECT_EQ(far_->lines, simwire::kDtr | simwire::kRts);
  EXPECT_EQ(port_.WriteString(std::string(5000, 'a'), 1000), SerialResult::kSuccess);
  far_->Pump(50);
  EXPECT_EQ(far_->data.size(), 4095u);
  far_->data.clear();
  EXPECT_EQ(port_.WriteString(std::string(4096, 'b'), 1000), SerialResult::kSuccess);
  far_->Pump(50);
  EXPECT_EQ(far_->data.size(), 4096u);
}

TEST_F(SerialPortTest, AWriteHeldByCtsTimesOutAndIsLogged) {
  OpenWithModemLines(simwire::kDsr);
  EXPECT_TRUE(port_.IsDsrOn());
  EXPECT_FALSE(port_.IsCtsOn());
  // Without CTS the 11 characters of the command stay queued, which is the cbOutQue = 11 in the
  // log line below. Raising CTS later would let them out if the time-out had not cancelled the
  // write.
  EXPECT_EQ(port_.WriteString("ATDT5551234", 100), SerialResult::kTimeout);
  EXPECT_TRUE(testsupport::LogHas("TIMED OUT! on TRANSMIT!! [COMSTAT [cbInQue = 0,cbOutQue = 11, ctsHold = 1,DsrHold = 0]]"));
  far_->SendLines(simwire::kDsr | simwire::kCts);
  far_->Pump(50);
  EXPECT_EQ(far_->data, "");  // the timed-out bytes were dropped
}

TEST_F(SerialPortTest, ReadLineTakesOneLineWithoutItsEnds) {
  struct Case {
    std::string sent;
    int result;
    std::string line;
  };
  const Case cases[] = {
      {"\r\nOK\r\n", SerialResult::kSuccess, "OK"},
      {"CONNECT 2400\r\nNEXT\r\n", SerialResult::kSuccess, "CONNECT 2400"},
      {"\r\n\r\n", SerialResult::kTimeout, ""},
      {"NO LF", SerialResult::kTimeout, "NO LF"},
  };
  OpenWithModemLines(simwire::kCts | simwire::kDsr);
  for (const Case& c : cases) {
    // Drops what an earlier case may have left, such as NEXT, so that it is not read as this
    // case's line.
    port_.PurgeRx();
    far_->SendData(c.sent);
    std::string line;
    EXPECT_EQ(port_.ReadLine(200, line), c.result) << c.sent;
    EXPECT_EQ(line, c.line);
  }
}

TEST_F(SerialPortTest, WaitForOkTakesTheNumericFormAndStopsAtAZeroByte) {
  OpenWithModemLines(simwire::kCts | simwire::kDsr);
  far_->SendData("0\r");
  EXPECT_EQ(port_.WaitForOk(200), SerialResult::kSuccess);
  // The length of 5 is needed because a string built from the bare literal would end at its
  // leading zero byte and be empty.
  far_->SendData(std::string("\0OK\r\n", 5));
  EXPECT_EQ(port_.WaitForOk(200), SerialResult::kTimeout);
}

}  // namespace
