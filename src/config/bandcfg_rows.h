#pragma once
// The two passes of the calibration loaders over an open file, kept apart so
// that the bound of the second pass can be exercised with any stream.

#include <cstdio>

#include "config/tables.h"

// Counts the data rows from the current position: every line (or 255-character
// piece of a longer one) whose first character is not ';'.
int CountDataLines(std::FILE* f);

// Read at most `max` rows from the current position and return how many were read.
int ReadConfigRows(std::FILE* f, BandCfgRow* rows, int max);
int ReadVentolaRows(std::FILE* f, VentolaRow* rows, int max);
