#pragma once
// The factory calibration files: per-band configuration and the three fan curves.

struct works;

void ReadConfigFile(works* w);
// index 0, 1 or 2; curve 0 must be read first, the others fall back to it.
void ReadVentolaFile(works* w, int index);
// Releases the tables at shutdown.
void FreeConfigTables(works* w);
