#pragma once
// The band-table file format, shared by the table loader and the bank copy.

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
// the bank in use, without passing through the table in use; with `intoUse`
// (`to` is the current bank) the copy then replaces the table in use. Rows
// the source file does not give are those of the table in use.
bool CopyBandTable(works* w, int from, int to, bool intoUse);
