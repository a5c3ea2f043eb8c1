#pragma once
// Fields of the shared record that belong to the tuner search and its memory.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "tuner/deep_estimate.h"
#include "tuner/tune.h"

constexpr int kAtuSlots = 5000;
constexpr int kAtuAntennas = 3;

// One stored tuner setting, the slot record of the tune memory.
#pragma pack(push, 1)
struct TuneSlot {
    uint8_t valid;  // 1 = a setting is stored
    uint8_t mode;   // network mode 0..3
    uint16_t L;
    uint16_t C;
};
#pragma pack(pop)
static_assert(sizeof(TuneSlot) == 6, "slot record is 6 bytes");

// The search's bookkeeping: the step just measured, the best so far and the
// history, newest first. Changed by the link thread's steps, the TUNE key and
// the display loop's transmit-triggered tune, all under `mut` (the tune lock,
// tuner/tune_lock.h; recursive: a step that ends the search re-enters it).
struct TuneSearch {
    std::recursive_mutex mut;
    TuneParam tuneParam{}, miglioretuneParam{};
    TuneParam vTuneParam[kTuneHistory]{};
    std::atomic<int> cnttune{0};  // steps measured in this search; read by the display and tests
};

struct TunerState {
    TuneSearch search;

    // Tune memory of the current bank, one table per antenna. Slots are read
    // and written only under atuMut, so no reader sees half a record.
    TuneSlot TabAtu[kAtuAntennas][kAtuSlots]{};
    // How far the table's file was read (kAtuRead..., tuner/memory.h): a
    // file that could not be read is never written over; one with more
    // lines than slots is kept aside before it is.
    uint8_t TabAtuPartial[kAtuAntennas]{};
    // The bank whose memory each table holds: a table is written only as
    // that bank's file, so a bank change between a store and its save never
    // puts one bank's memory into another's file.
    int32_t TabAtuBank[kAtuAntennas]{};
    std::mutex atuMut;

    // Capacitor and inductor values of the complete search; they run one past
    // the last bank (512), which switches no element in.
    std::atomic<int32_t> TuneBitC{0}, TuneBitL{0};

    // 1 from the moment a search is decided to end until it has ended: the
    // store, the pause and the attenuator run without the tune lock, and
    // meanwhile no step runs and no search starts. EndStore: that ending
    // stores the best setting.
    std::atomic<uint8_t> TuneEnding{0}, EndStore{0};

    // The deep search's readings with the record of each step, the setting
    // asked for last, the amplifier alarms in a row, the frequency it models
    // and its estimator's kept work; under the tune lock.
    DeepReading DeepSeen[kDeepMaxReadings]{};
    TuneParam DeepRecord[kDeepMaxReadings]{};
    int32_t DeepCount = 0;
    DeepSetting DeepAsked{};
    int32_t DeepAlarms = 0;
    double DeepHz = 0;
    DeepMemo DeepWork;

    // Pass counters of the transmit-triggered tuning (display loop only).
    int32_t TxTuneP = 0, TxTuneQ = 0;
    bool TxTuneCounting = false;
};
