#pragma once
// Memory banks: the band table of the current bank (/opt/set/antenna.txt,
// antenna_b1.txt ... antenna_b19.txt), the bank operations and name.txt.

#include <cstddef>
#include <cstdint>

#include "config/bank_state.h"

struct works;

// A band table as one value: snapshots for readers and tables being parsed.
struct BandTable {
    AntennaBand rows[kMaxTabAntenna];
    int count;
};

// Kinds of bank files: the tune memories of antennas 1..3 and the band table.
constexpr int kBankFileKinds = 4;
constexpr int kBankFileBandTable = 3;

// System path of the band-table file of a bank; every number outside 1..19
// shares bank 0's antenna.txt.
void BandTableFileName(int bank, char* out, size_t size);

// Restores the 11 default bands (names, limits, count); flag 0 also gives
// every row the fresh settings.
void InitTabAntenna(works* w, int flag);
// Loads the band table of `bank`, read under the save lock; returns the
// interface mode of its header (0 generic, 1 VYN, 2 FT-817; 1 when there is
// none or no file).
int LoadTabConfig(works* w, int bank);
// Writes the band table and the current ModeWorkIdx as the file of `bank`,
// both copied under the save lock. A table whose file could not be read to
// its end, or that holds another bank's table, is not written (logged).
void SaveTabConfig(works* w, int bank);

// Makes `bank` current: band table, interface mode, tune memories, links.
// Not called under the save lock: switching a link on waits for its old thread.
void LoadAllBankTable(works* w, int bank);
// The tables and interface mode of `bank` alone, in one step under the save
// lock; the caller applies the mode to the links (SetModeWorkIDX) once it
// holds the lock no more.
void LoadBankTables(works* w, int bank);
// Stores the live antenna, tuner, attenuator and amplifier state into the
// band of Frequenza, then saves the band table of `bank`.
void SaveToBank(works* w, int bank, int antennaIdx);
// Service: every band neutral (antenna 1, tuner bypassed, no attenuator,
// amplifier in line), saved, and the amplifier set to match.
void SaveToBankDebug(works* w, int bank);

// Deletes one file of a bank (bank 0..19, kind 0..3); other values delete nothing.
void DeleteFileConf(works* w, int bank, int kind);
// Deletes the four files of a bank.
void DeleteBankFiles(works* w, int bank);
// Copies the tune memories and the band table of bank `from` to bank `to`,
// the band table under the interface in use (ModeWorkIdx). The tables in
// use keep the current bank unless `to` is the current bank.
void CopyBank(works* w, int from, int to);
// Deletes the files of bank `sel`, or of every bank below MAXbank when `sel`
// equals MAXbank, then reloads the current bank.
void ResetBankFiles(works* w, int sel);
// Factory reset: deletes the four files of all 20 banks; the caller reloads.
void DeleteAllBankFiles(works* w);

// Reads the last line of name.txt into NomeKarvel.
void LoadNameKARVEL(works* w);

// Readers on other threads copy the table out under its lock.
void GetTabAntenna(works* w, BandTable* out);
int GetNumTabAntenna(works* w);
// First row with FreqMin <= freq <= FreqMax, or -1.
int FindBandRow(const BandTable& t, int32_t freq);
