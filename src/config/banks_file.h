#pragma once
// The band-table file format, shared by the table loader and the bank copy.

#include <functional>

#include "config/banks.h"

struct BandFileRead {
    bool opened;   // the file was there and could be opened
    bool partial;  // the file is there but was not read to its end
};

// Reads the band-table file of `bank` over *t: rows the file does not give
// keep their settings (amplifier off), a missing file gives the defaults,
// a zero band limit restores the default names and limits. *mode gets the
// interface of the header (1 when there is none).
BandFileRead ReadBandTableFile(int bank, BandTable* t, int* mode);
// Copies the band table of bank `from` to bank `to` under the interface of
// the bank in use, without passing through the table in use; when the table
// in use holds bank `to` (the current bank), the copy replaces it as well.
// Rows the source file does not give are those of the table in use. One
// step under the save lock.
bool CopyBandTable(works* w, int from, int to);
// SaveTabConfig with `change` made to the table in use first (tableMut held),
// in the same step as the copy; when the table in use holds another bank's
// band table nothing is changed or written.
void SaveTabConfigWith(works* w, int bank, const std::function<void(works*)>& change);
