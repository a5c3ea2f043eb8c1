#pragma once
// The radio behind the CAT port: 5-byte commands in (four parameters, then
// the opcode), the bytes the radio sends back out. No I/O of its own.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace ft817emu {

using Command = std::array<std::uint8_t, 5>;

struct RadioState {
  std::uint32_t freqHz = 14070000;  // kept in the radio's 10 Hz steps
  std::uint8_t mode = 0x01;         // USB
  bool vfoB = false;
  bool locked = false;
  bool ptt = false;
  bool split = false;
  std::array<std::uint8_t, 0x2000> eeprom{};
};

// Faults for the next replies, set by control lines.
struct Faults {
  bool silent = false;  // commands are read and logged, nothing is answered
  bool echo = false;    // every command is sent back before its reply
  int badBcd = 0;       // so many next frequency replies carry a nibble above 9
  bool shortReply = false;  // the next reply loses its last byte
  int delayMs = 0;          // every reply goes out so long after its command
};

// Largest frequency the 8 BCD digits of 10 Hz can carry.
constexpr std::uint32_t kMaxFreqHz = 999999990;

// The packed-BCD frequency bytes of the read command's reply.
std::array<std::uint8_t, 4> FreqToBcd(std::uint32_t hz);
// The frequency a set-frequency command carries; false when a nibble is not decimal.
bool BcdToFreq(const std::uint8_t* bcd, std::uint32_t& hz);

class Radio {
 public:
  using LogFn = std::function<void(std::string_view line)>;
  explicit Radio(LogFn log);

  // Bytes read from the port; returns the bytes to send back.
  std::string OnBytes(std::string_view bytes);
  // One control line; false when the line asks the program to end.
  bool OnControlLine(std::string_view line, std::string& out);

  const RadioState& state() const { return state_; }
  int replyDelayMs() const { return faults_.delayMs; }

 private:
  std::string Answer(const Command& c);
  std::string Send(std::string reply);

  RadioState state_;
  Faults faults_;
  LogFn log_;
  std::string rx_;
  std::uint32_t noise_ = 0x2545F491u;
};

// Text listing every control line.
std::string ControlHelp();

}  // namespace ft817emu
