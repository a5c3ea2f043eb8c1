#pragma once

#include <cstdint>
#include <string>

namespace panelsim {

// Readings answered to the polls 0xD0-0xD3 (index = command AND 3), and
// whether the stand-in answers at all.
struct Readings {
  // A firmware version, the 12 V and 15 V rails and a 13.8 V supply, in the
  // raw 8-bit units of the panel's converter (3.3 V full scale behind a
  // divider of 118/18).
  static constexpr uint8_t kDefaults[4] = {0x21, 141, 177, 163};
  uint8_t value[4] = {kDefaults[0], kDefaults[1], kDefaults[2], kDefaults[3]};
  bool silent = false;
};

// Parses the readings file: lines "D0 <n>" ... "D3 <n>" (n 0-255, decimal or
// 0x hex), "silent 0|1" and "#" comments. Anything else, and values out of range, leave
// the defaults in place.
Readings ParseReadings(const std::string& text);

// The panel microcontroller at the far end of the two-wire link. It sees the
// clock and data lines as the controller leaves them after each register
// write and follows the frame by clock edges alone, as the real part does:
// 8 command bits sampled on the falling clock edges while the controller
// drives data, then 12 answer bits put on the line at the next 12 falling
// edges, released on the rising edge after the last. Every command byte is
// appended to the log as "%02X"; the readings file is read for every
// command, so a change shows at the next answer.
class PanelMcu {
 public:
  PanelMcu(std::string logPath, std::string readingsPath);
  ~PanelMcu();
  PanelMcu(const PanelMcu&) = delete;
  PanelMcu& operator=(const PanelMcu&) = delete;

  // The levels of the clock and data lines after a change.
  void Lines(bool clock, bool data);
  // The level the stand-in drives on the data line, or -1 when it leaves the
  // line alone.
  int DataOut() const { return drive_; }

 private:
  void OnFallingEdge(bool data);
  void CommandReceived();
  void Log(uint8_t cmd);
  void Reload();

  std::string logPath_, readingsPath_;
  int logFd_ = -1;
  bool logFailed_ = false;
  Readings readings_;

  bool clock_ = false;
  bool answering_ = false;
  int bits_ = 0;          // bits of the current phase done
  uint8_t cmd_ = 0;
  uint16_t answer_ = 0;
  int drive_ = -1;
};

}  // namespace panelsim
