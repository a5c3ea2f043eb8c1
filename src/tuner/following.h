#pragma once
// Band-dependent settings applied when the operating frequency moves.

struct works;

// Sends the protection thresholds of the frequency's configuration row.
void SearchCambioSoglie_TS(works* w);
