#pragma once
// What a client that keeps to RFC 6455 to the letter (a browser) needs of
// the server's frames: it fails the connection on a 16-bit length that a
// 7-bit one could hold, which the dialect's audio frame carries whenever its
// packet is short (an Opus packet under 120 bytes). Browsers always send an
// Origin header with the upgrade and the maker's client sends none, so its
// frames stay the dialect's byte for byte.

#include <cstdint>
#include <vector>

#include "remote/ws_upgrade.h"

// Whether the upgrade came from a browser.
bool WantsShortestLengths(const HttpRequest& r);

// Rewrites every frame of `frames` (whole server frames back to back) whose
// 16-bit length is below 126 into the 7-bit form; the payloads stay.
void ShortenLengths(std::vector<uint8_t>& frames);
