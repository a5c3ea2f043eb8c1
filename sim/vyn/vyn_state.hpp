#pragma once
// The transceiver's state as the emulator keeps it, and the control lines
// that change it.

#include <cstdint>
#include <string>
#include <string_view>

namespace vynemu {

struct VynState {
  std::uint32_t freqA = 7100000;
  std::uint32_t freqB = 14200000;
  bool vfoB = false;  // the second VFO is active
  int modeA = 1;      // 0..15, the transceiver's own mode codes
  int modeB = 1;
  bool tx = false;
  bool antenna = false;  // the antenna bit the amplifier compares
  bool audio = false;    // remote audio on
  int squelch = 0;       // 0..15
  int volume = 40;       // 0..127
  int tunePower = 0;     // last "TQ" value
  bool toneOn = false;
  int toneOffsetHz = 0;
  int toneLevel = 0;
  bool silent = false;
  // Faults, consumed by the streamer.
  int garbagePending = 0;
  bool badLenPending = false;
  int cutPending = -1;  // the next status block stops after so many bytes (its header unchanged)
  bool silentAfterCut = false;  // and then the stream stops, as "silent 1"
  // CAT port behaviour.
  bool catMute = false;
  std::string catAnswer = "DT001;";

  std::uint32_t ActiveFreq() const { return vfoB ? freqB : freqA; }
  int ActiveMode() const { return vfoB ? modeB : modeA; }
};

struct ControlResult {
  bool understood = false;
  std::string catEmit;  // text to write on every CAT port ("cat TEXT")
  bool catGone = false; // close every CAT port ("catgone")
  bool stateLine = false;
};

// Every control line with its meaning, for --help.
std::string ControlHelp();

// Applies one control line.
ControlResult ApplyControl(std::string_view line, VynState& s);

// "STATE fa=.. fb=.. ..." for the present state.
std::string StateLine(const VynState& s);

}  // namespace vynemu
