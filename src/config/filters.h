#pragma once
// The filter table /opt/set/filter.txt and the filter files of a USB stick.

#include "config/bank_state.h"

struct works;

// Reads filter.txt into tabFiltri (all filters disabled when it is missing).
void LoadTabFiltri(works* w);
// Writes tabFiltri to filter.txt under the save discipline; a table whose
// file could not be read to its end is not written (logged).
void SaveTabFiltri(works* w);
// Sets the enabled flag of row FilterRow, applies it at once and saves.
void EnDisFilter(works* w, int value);

// Copies the filter table out under its lock.
void GetTabFiltri(works* w, FiltroRow out[kNumFiltri]);

// Lists up to 10 ".txt" files of /mnt, in name order, into FilterFileList;
// 1 when /mnt cannot be opened (empty list), else 0.
int ListFile_Filter(works* w);
// Checks the listed file FileIdx: 0 valid, 1 cannot be opened, 2 a row is invalid.
int VeryfyFilterFileUSB(works* w);

// Parses one row "Fstart Fstop enabled" (frequencies in C notation, the flag
// in decimal); false when a field is missing or does not fit its type.
// *row gets the fields read so far, *flag the flag as written.
bool ParseFilterRow(const char* line, FiltroRow* row, long* flag);
