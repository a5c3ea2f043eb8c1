#pragma once

#include <string>
#include <string_view>

#include "amp/amp_state.hpp"
#include "amp/faults.hpp"

namespace ampemu {

struct ControlResult {
  bool understood = false;
  bool quit = false;
  std::string report;  // a line to log after the CTL line, e.g. the STATE line
};

// "USAGE <syntax>: <meaning>" for the command named by the first word of a
// refused line, or a pointer to --help when no command has that name.
std::string UsageLine(std::string_view line);

// Every control line with its meaning, for --help.
std::string ControlHelp();

// Applies one line of the control channel to the bench, the micro or the
// fault plan.
ControlResult ApplyControl(std::string_view line, AmpState& s, FaultPlan& faults,
                           Clock::time_point now);

// "STATE tx=.. fwd=.. ..." for the present state.
std::string StateLine(const AmpState& s);

}  // namespace ampemu
