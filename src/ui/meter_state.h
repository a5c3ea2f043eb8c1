#pragma once
// Fields of the shared record that belong to the display loop and its meters.
// Only the display thread writes them, except VadcAmp (the GPIO thread).

#include <atomic>
#include <cstdint>

struct MeterState {
    // Needle angles in radians: +0.24 pi at zero, -0.24 pi at full scale.
    std::atomic<double> AngoloFwd{0}, AngoloDx{0};
    // 0 until the first pass has set the peaks from the live values.
    std::atomic<double> AngoloPeakFwd{0}, AngoloPeakDx{0};

    // Peak hold of the left meter (W) and of the right meter (its own units):
    // hold time left in ms and the pass counter of the decay.
    std::atomic<float> PeakFwd{0}, PeakDx{0};
    std::atomic<int32_t> TimerPeak{0}, TimerPeak2{0};
    std::atomic<int32_t> TickPeak{0}, TickPeak2{0};
    // The view (ViewType) of the last pass; -1 before the first.
    std::atomic<int32_t> MeterView{-1};

    // ms gathered towards the next temperature log line.
    std::atomic<double> AccLogTemp{0};
    // Raw supply-voltage reading of the panel controller.
    std::atomic<uint8_t> VadcAmp{0};
    // Calendar second that DataOra shows; -1 before the first pass.
    std::atomic<int64_t> DataOraSecond{-1};
};
