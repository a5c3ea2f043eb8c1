#pragma once

#include <string>
#include <string_view>

#include "amp/amp_state.hpp"

namespace ampemu {

// Carries out one command text (letters, arguments, ';') on the micro's
// registers and returns the reply text without CRC. Unknown or malformed
// commands change nothing and get the rejection "<letters>?;".
std::string HandleCommand(AmpState& s, std::string_view text);

// The status reply text for the present state.
std::string StatusReply(AmpState& s);

// EEPROM page reply "ER000<page><hex data>;" for pages 0..3.
std::string EepromReply(const AmpState& s, int page);

}  // namespace ampemu
