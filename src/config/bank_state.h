#pragma once
// Fields of the shared record that belong to the filter table and the memory banks.

#include <cstdint>
#include <mutex>

struct FiltroRow {
    uint32_t Fstart;
    uint32_t Fstop;
    uint8_t enabled;  // 1 = selectable, any other value = not
};

struct AntennaBand {
    char BandName[8];
    uint32_t FreqMin;
    uint32_t FreqMax;
    uint8_t AmpOn;
    uint8_t Antenna;  // 1..3; 0 = leave the antenna as it is
    uint8_t AtuBypass;
    uint8_t AttStep;   // 0..3
    float DrivePower;  // W, 0.0..5.0
};

constexpr int kNumFiltri = 8;
constexpr int kMaxTabAntenna = 11;
constexpr int kMaxBanks = 20;

struct BankState {
    // Tables replaced as a whole under tableMut, so that readers never see a
    // half-loaded table; readers take tableMut or copy the table under it.
    FiltroRow tabFiltri[kNumFiltri]{};
    AntennaBand tabAntenna[kMaxTabAntenna]{};
    int NumTabAntenna = 0;
    char NomeKarvel[100]{};
    // 1 when the table's file exists but could not be read to its end:
    // writing the table back would replace the file with what little was read.
    uint8_t FiltriPartial = 0;
    uint8_t TabAntennaPartial = 0;
    // The flag of a filter row whose file gave one that does not fit
    // `enabled` (outside 0..255), 0 for every other row. Such a row is
    // disabled, and saves write the flag back as it was read until the
    // panel enables or disables that filter.
    long FiltriFileFlag[kNumFiltri]{};
    // The bank whose band table tabAntenna holds: the table is written only
    // as that bank's file. Bank operations read and write the bank files
    // under the save lock (config/save.h), which orders them with every
    // store and save; no other lock is held across them.
    int32_t TabAntennaBank = 0;
    std::recursive_mutex tableMut;
};
