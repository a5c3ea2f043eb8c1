#pragma once
// Fields of the shared record that belong to the display loop and its meters.
// Only the display thread writes them, except VadcAmp (the GPIO thread) and
// the settings below.

#include <atomic>
#include <cstdint>

struct MeterState {
    // Full scale of each needle meter; the link thread sets the forward one
    // from the amplifier's model.
    std::atomic<int> number_ofStep_meter_FWD{60}, number_ofStep_meter_REFL{60}, number_ofStep_meter_SWR{60},
        number_ofStep_meter_PW{60};
    // Peak hold and averaging of the power meters: settings (Peak_ValDec,
    // Peak_TimeDec, Peak_Time, Peak_media), the hold time edited from the Menu.
    std::atomic<double> PeakDecrement{1.0};
    std::atomic<int> PeakDecrementTime{1}, TimerPeakSec{3000}, fattoremedia{2};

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
    // 1 after a band evaluation some of whose commands the ring refused.
    std::atomic<uint8_t> BandRetry{0};
    // Calendar second that DataOra shows; -1 before the first pass.
    std::atomic<int64_t> DataOraSecond{-1};
    // A failed reading of the board temperatures has been logged; cleared by
    // the next good one, so each run of failures is logged once.
    std::atomic<bool> TempFailLogged{false};
};
