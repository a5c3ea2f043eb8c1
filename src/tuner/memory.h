#pragma once
// The tune memory: stored tuner settings per antenna, bank and frequency slot.
// The three tables of the current bank live in the shared record (TabAtu,
// guarded by atuMut); each mirrors one text file under /opt/set.

#include <cstddef>
#include <cstdint>

#include "tuner/tuner_state.h"

struct works;

// Slot index of frequency f (Hz). Any out pointer may be null; they receive
// the enclosing segment's start and end frequency, its first slot and the
// first slot of the next segment. Frequencies at or above the last segment's
// end keep counting in that segment's step, plus one.
int AtuIdxSearch(int32_t f, int32_t* segStart, int32_t* segEnd, int* firstSlot, int* nextSlot);

// Frequency of a slot (slots beyond the table continue the last segment's step).
int32_t AtuFreqfromIdx(int idx);

// Stores a record in slot idx of the antenna's table; an index outside
// 0..4999 is ignored. Antenna indices other than 0 and 1 are antenna 3, as
// in the file names.
void SaveTuneValsuTabRam(works* w, TuneSlot rec, int idx, int antenna);

// The record of a slot, read whole; an empty record for an index outside
// 0..4999. A stored mode 3 comes back as mode 1.
TuneSlot LoadTuneValFromTabRam(works* w, int idx, int antenna);

// Nearest valid slot to idx within [from, to) (lower slot on ties), or -1.
int SearchBestTune(works* w, int idx, int from, int to, int antenna);

// 1 when neither slot idx nor any slot in [from, to) holds a setting, else 0.
int EsisteTuneValInTabRam(works* w, int idx, int from, int to, int antenna);

// Recalls the stored setting nearest to Frequenza (same segment only) into
// the tuner word; leaves the word unchanged when nothing is stored there.
// The caller holds the tuner semaphore.
void LoadTuneFromMEM(works* w, int antenna);

// Stores the present tuner setting for Frequenza in the memory of `bank`
// (StoreTuneInBank, without its result).
void InsertTuneToMem(works* w, int bank, int antenna);
// Stores the present tuner setting for Frequenza in the memory of any bank:
// through the table in use while it holds that bank's memory, else straight
// into the bank's file, so the tables in use keep their bank. The choice and
// the write are one step under the save lock, so a bank change meanwhile
// comes before or after them, never between. Returns 1 when stored.
int StoreTuneInBank(works* w, int bank, int antenna);

// System path of the memory file of a bank (0..19) and antenna index.
void AtuFileName(int bank, int antenna, char* out, size_t size);

// How far a memory file was read (TunerState::TabAtuPartial).
constexpr uint8_t kAtuReadWhole = 0;
constexpr uint8_t kAtuUnreadable = 1;  // there, but not read to its end: never written over
constexpr uint8_t kAtuOverfull = 2;    // more data lines than slots: the first 5000 were read

// Replaces the antenna's table with the contents of its file of `bank`
// (empty when the file is missing), read under the save lock; the table then
// holds `bank`'s memory. Returns the number of lines rejected; 0 when every
// line was valid or the file does not exist.
int LoadTabAtu(works* w, int bank, int antenna);

// Writes the antenna's table as the file of `bank`. Returns 1 on success,
// 0 when nothing was written (save failure, or a table whose file could not
// be read and would lose settings if written back). A file with more data
// lines than slots is first copied whole to the same name with ".bak"
// added, so the lines that were not read are kept; only then is it replaced.
// The table is copied under the save lock, so a save that waited for another
// never writes an older table over a newer one. A table that holds another
// bank's memory (the bank changed) is not written either.
int SaveTabAtu(works* w, int bank, int antenna);

// Copies the antenna's memory file of bank `from` to bank `to` without
// passing through the table in use; when the table in use holds bank `to`
// (the current bank), the copy replaces it as well. A source file that could
// not be read is not copied. One step under the save lock. Returns 1 when
// the copy was written.
int CopyTabAtu(works* w, int from, int to, int antenna);
