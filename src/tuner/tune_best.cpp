#include <cstdio>

#include "amp/alarms.h"
#include "amp/commands.h"
#include "amp/ring.h"
#include "amp/thermal.h"
#include "core/log.h"
#include "core/wake.h"
#include "core/works.h"
#include "tuner/memory.h"
#include "tuner/tune.h"
#include "tuner/tune_lock.h"
#include "tuner/tuneword.h"

const int SWRTimeoutCICLI[kTuneCycleChoices] = {600, 400, 300, 200, 100};
static_assert(sizeof SWRTimeoutCICLI / sizeof SWRTimeoutCICLI[0] == 5, "one limit per setting label");

TuneParam tuneParam{}, miglioretuneParam{};
TuneParam vTuneParam[kTuneHistory]{};
std::atomic<int> cnttune{0};

std::recursive_mutex& TuneMutex() {
    static std::recursive_mutex m;
    return m;
}

namespace {
constexpr float kNoSwr = 999.0f;

const char* SideText(uint32_t word) {
    if (word & kTuneSideBBit) return " B ";
    if (word & kTuneSideABit) return " A ";
    return "";
}

// Takes the measurement of the status reply just decoded into tuneParam.
// An amplifier alarm makes the step count as SWR 100 and asks for the
// protection handshake before the next step.
float MeasureStep(works* w) {
    const bool alarm = AmplifierAlarm(w);
    float swr = w->SWR;
    if (alarm) {
        swr = 100;
        w->StatoTune = 2;
    }
    tuneParam = TuneParam{swr, float(w->PwrFwd), int(w->ValL), int(w->ValC), uint32_t(w->TuneVal)};
    Trace("%d-%d) Err %sSWR %05.2f FWD %05.2f L %04d C %04d T %08x %s", int(cnttune), int(w->CicliTune),
          alarm ? "1 " : "0 ", double(swr), double(tuneParam.Fwd), tuneParam.L, tuneParam.C,
          unsigned(tuneParam.TuneVal), SideText(tuneParam.TuneVal));
    ++cnttune;
    return swr;
}

bool TargetReached(works* w, float swr) { return swr < w->SWRescAutoTune && swr > 0.01f; }
}  // namespace

void CtrlNuovoTune() {
    std::lock_guard<std::recursive_mutex> lock(TuneMutex());
    if (tuneParam.SWR > 0 && tuneParam.SWR < miglioretuneParam.SWR) {
        miglioretuneParam = tuneParam;
        Trace("\n Migliore: SWR %05.2f (L%i C%i) \n", double(tuneParam.SWR), tuneParam.L, tuneParam.C);
    }
    for (int i = kTuneHistory - 1; i > 0; --i) vTuneParam[i] = vTuneParam[i - 1];
    vTuneParam[0] = tuneParam;
}

int TuneStep(works* w) {
    std::lock_guard<std::recursive_mutex> lock(TuneMutex());
    const float swr = MeasureStep(w);
    CtrlNuovoTune();
    Trace(" SWResc  %05.2f ", double(w->SWRescAutoTune));
    Trace("SWR[1] %05.2f SWR[0] %05.2f\n", double(vTuneParam[1].SWR), double(vTuneParam[0].SWR));
    if (!TargetReached(w, swr)) return 0;
    Trace("ESC AUTO TUNE TARGET FOUND! %05.2f ( %01.4f) FOUND -> %05.2f!\n", double(swr),
          double(w->SWRescAutoTune), double(miglioretuneParam.SWR));
    TuneEnd(w);
    MarkSearchEnding(w, 1);
    return 1;
}

int TuneStepComplete(works* w) {
    std::lock_guard<std::recursive_mutex> lock(TuneMutex());
    const float swr = MeasureStep(w);
    if (tuneParam.SWR > 0 && tuneParam.SWR < miglioretuneParam.SWR) miglioretuneParam = tuneParam;
    Trace("MIGLIORE:SWR %05.2f L %04d C %04d\n", double(miglioretuneParam.SWR), miglioretuneParam.L,
          miglioretuneParam.C);
    if (!TargetReached(w, swr)) return 0;
    Trace("ESC AUTO TUNE TARGET FOUND! %05.2f ( %01.4f) FOUND!\n", double(swr), double(w->SWRescAutoTune));
    TuneEnd(w);
    MarkSearchEnding(w, 1);
    return 1;
}

void TuneEnd(works* w) {
    std::lock_guard<std::recursive_mutex> lock(TuneMutex());
    tuneParam = miglioretuneParam;
    w->SWR = miglioretuneParam.SWR;
    w->PwrFwd = miglioretuneParam.Fwd;
    WaitSemaforoTuneval(w);
    w->ValL = miglioretuneParam.L;
    w->ValC = miglioretuneParam.C;
    w->TuneVal = miglioretuneParam.TuneVal;
    StopSemaforoTuneval(w);
    w->SWRTune = miglioretuneParam.SWR;
    Trace("miglioretuneParam %d-%d) SWR %05.2f FRW %05.2f L%4d C%4d T %08x %s (==>SWR %05.2f) TuneEnd\n",
          int(cnttune), int(w->CicliTune), double(miglioretuneParam.SWR), double(miglioretuneParam.Fwd),
          miglioretuneParam.L, miglioretuneParam.C, unsigned(miglioretuneParam.TuneVal),
          SideText(miglioretuneParam.TuneVal), double(w->SWR));
}

bool MarkSearchEnding(works* w, int store) {
    std::lock_guard<std::recursive_mutex> lock(TuneMutex());
    if (w->TuneEnding) return false;
    RestoreDeepBest(w);
    bool keep = false;
    // Only a search that ran to its end is judged: an abort or a time-out
    // has its own alarm (or none) and stores nothing anyway.
    if (store == 1) {
        if (miglioretuneParam.SWR > kTuneMaxStoredSwr) {
            AddErrore(w, kAlarmTuneMaxSwr);
            Trace("------- ERRORE MAX TUNE (%f)\n", double(miglioretuneParam.SWR));
        } else {
            keep = true;
        }
    }
    w->EndStore = keep ? 1 : 0;
    // Step 0 is no step: should the decoder still run one, it ends the search.
    w->CicliTune = 0;
    w->TuneEnding = 1;
    return true;
}

void FinishSearchEnding(works* w, int timeoutAlarm) {
    if (w->EndStore) InsertTuneToMem(w, w->NumBanco, w->AntennaIdx);
    Pause(w, 1000);
    IncPNTIn_CMDLinear(CMD_AT, w);
    if (timeoutAlarm != 0) {
        AddErrore(w, timeoutAlarm);
        AttivaDisattivaProtezione(w, 1);
    }
    cnttune = 0;
    if (w->AutoTuneMode & 0x01) w->StatoAutoTune |= 0x04;
    w->IdxSoglieTS = -1;
    Trace("------- Esc AutoTune (0x%x)\n", unsigned(w->StatoAutoTune));
    std::lock_guard<std::recursive_mutex> lock(TuneMutex());
    w->StatoTune = 0;
    w->TuneEnding = 0;
}

void EscAutoTune(works* w, int store) {
    if (MarkSearchEnding(w, store)) FinishSearchEnding(w);
}

void Clr_vTuneParam(works* w) {
    std::lock_guard<std::recursive_mutex> lock(TuneMutex());
    Trace("TUNE CLEAR\n");
    w->SWRTune = 0;
    tuneParam = TuneParam{kNoSwr, 0, 0, 0, 0};
    miglioretuneParam = tuneParam;
    for (TuneParam& p : vTuneParam) p = tuneParam;
}

void Clr_vTuneParam_fast(works* w) {
    std::lock_guard<std::recursive_mutex> lock(TuneMutex());
    Trace("TUNE CLEAR\n");
    tuneParam = TuneParam{float(w->SWR), float(w->PwrFwd), int(w->ValL), int(w->ValC), uint32_t(w->TuneVal)};
}
