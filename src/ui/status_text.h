#pragma once
// The fixed-layout status text that the remote client parses: band, modes,
// powers, temperatures, supply, bank, last alarm and versions.

struct works;

constexpr int kStatusTextLen = 58;

// Fills exactly kStatusTextLen characters and a terminating NUL.
void CreaBufferDiStato(works* w, char (&buffer)[kStatusTextLen + 1]);
