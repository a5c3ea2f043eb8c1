#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "amp/amp_state.hpp"
#include "amp/control.hpp"
#include "amp/faults.hpp"

namespace ampemu {

// The amplifier micro behind the link: frames in, framed replies out, every
// frame, reply and control line logged. No I/O of its own.
class Emulator {
 public:
  using LogFn = std::function<void(std::string_view line)>;

  Emulator(int model, LogFn log);

  // Bytes read from the link; returns the bytes to write back.
  std::string OnLinkBytes(std::string_view bytes, Clock::time_point now);

  // One line of the control channel (without its newline).
  ControlResult OnControlLine(std::string_view line, Clock::time_point now);

  const AmpState& state() const { return state_; }

 private:
  std::string ReplyTo(std::string_view frame, Clock::time_point now);

  AmpState state_;
  FaultPlan faults_;
  LogFn log_;
  std::string rx_;
  std::string previous_;  // text of the command answered last
};

}  // namespace ampemu
