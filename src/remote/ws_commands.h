#pragma once
// What the authenticated client's frames do: CAT text and EXT IO bytes to
// the transceiver, status commands, received audio.

#include <cstddef>
#include <cstdint>

#include "remote/ws_reader.h"

struct works;

// Runs one status command ("QUEXBANK", "QUEXFT01", "QUEXFD3" ...).
void dispStat(works* w, const char* cmd);

// Carries out one binary command of the client; false when the connection
// must end (a write to the transceiver failed).
bool RunClientCommand(works* w, const WsCommand& c, uint8_t h0);
