#pragma once
// Fields of the shared record that belong to the filter table and the memory banks.

#include <cstdint>
#include <mutex>

struct FiltroRow {
    uint32_t Fstart;
    uint32_t Fstop;
    uint8_t enabled;
};

struct AntennaBand {
    char BandName[8];
    uint32_t FreqMin;
    uint32_t FreqMax;
    uint8_t AmpOn;
    uint8_t Antenna;
    uint8_t AtuBypass;
    uint8_t AttStep;
    float DrivePower;
};

constexpr int kNumFiltri = 8;
constexpr int kMaxTabAntenna = 11;

struct BankState {
    // Tables replaced as a whole under tableMut, so that readers never see a half-loaded table.
    FiltroRow tabFiltri[kNumFiltri]{};
    AntennaBand tabAntenna[kMaxTabAntenna]{};
    int NumTabAntenna = 0;
    char NomeKarvel[100]{};
    std::recursive_mutex tableMut;
};
