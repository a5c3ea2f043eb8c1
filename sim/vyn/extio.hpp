#pragma once
// The EXT IO messages of the transceiver: header, status block, spectrum line,
// and the ";"-terminated commands it takes on the same line.
//
// Header: type byte, kind character, then the payload length as four
// hexadecimal digits, least significant first, each sent as 0x30 + value.
// Status block (type 1, kind '1'): 31 bytes b0..b30. Spectrum (type 0, kind
// '0'): 1024 bins of 187.5 Hz, byte = level + 192. The controller's plot
// shows bins 85..938, so the centre of its 160 kHz view is bin 85 + 427 = 512;
// the test tone sits at 512 + OFFSET_HZ / 187.5 (rounded).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vyn/vyn_state.hpp"

namespace vynemu {

constexpr int kStatusBytes = 31;
constexpr int kSpectrumBins = 1024;
constexpr int kCentreBin = 85 + 427;
constexpr double kHzPerBin = 187.5;
constexpr int kNoiseFloor = -110;  // level of the empty band
constexpr int kCwPitchHz = 600;    // the status block's pitch word

// Type, kind and length digits; `length` is what the digits say.
std::string Header(int type, char kind, int length);

// The 31-byte block carrying VFO B's frequency and mode when `carryB`, else
// VFO A's.
std::string StatusBlock(const VynState& s, bool carryB);

// One spectrum line; `noise` is advanced to vary the floor.
std::string SpectrumLine(const VynState& s, std::uint32_t& noise);

// The bin of a tone `offsetHz` from the centre.
int ToneBin(int offsetHz);

// Splits the commands the controller sends at each ';' and applies them.
class CommandReader {
 public:
  // Takes bytes from the line; returns the texts to log as "RX <text>", a
  // tune-carrier request "TU120;TX2;" kept as one text when it comes whole.
  std::vector<std::string> Feed(std::string_view bytes, VynState& s);

 private:
  std::string partial_;
};

// The same splitting for a CAT port: complete ';'-terminated messages.
class MessageSplitter {
 public:
  std::vector<std::string> Feed(std::string_view bytes);

 private:
  std::string partial_;
};

}  // namespace vynemu
