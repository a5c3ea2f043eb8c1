/*
 * Takes one measurement per search step, keeps the setting with the lowest SWR and brings the
 * search to its end. A step function measures, updates the best and, once the target is met, puts
 * the best back through TuneEnd and marks the search as ending. The ending is split:
 * MarkSearchEnding decides under the tune lock, and FinishSearchEnding does the slow work without
 * it. TuneEnding links the two halves and stays set until the second is done.
 */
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

// A higher index means a shorter search: index 0 allows 600 steps, index 4 allows 100.
const int SWRTimeoutCICLI[kTuneCycleChoices] = {600, 400, 300, 200, 100};
static_assert(sizeof SWRTimeoutCICLI / sizeof SWRTimeoutCICLI[0] == 5, "one limit per setting label");

std::recursive_mutex& TuneMutex(works* w) { return w->search.mut; }

namespace {
// Start value of a cleared search. It lies above kTuneMaxStoredSwr, so a cleared search that
// measured nothing fails the storing check.
constexpr float kNoSwr = 999.0f;

const char* SideText(uint32_t word) {
    if (word & kTuneSideBBit) return " B ";
    if (word & kTuneSideABit) return " A ";
    return "";
}

// Takes the measurement of the status reply just decoded into the search's tuneParam.
// An amplifier alarm makes the step count as SWR 100 and asks for the
// protection handshake before the next step.
float MeasureStep(works* w) {
    TuneSearch& s = w->search;
    const bool alarm = AmplifierAlarm(w);
    float swr = w->SWR;
    if (alarm) {
        // 100 is still below the cleared 999, so an alarmed step can become the best while nothing
        // better exists; MarkSearchEnding then refuses to store it because it exceeds 6.
        swr = 100;
        w->StatoTune = 2;
    }
    s.tuneParam = TuneParam{swr, float(w->PwrFwd), int(w->ValL), int(w->ValC), uint32_t(w->TuneVal)};
    const TuneParam& p = s.tuneParam;
    Trace("%d-%d) Err %sSWR %05.2f FWD %05.2f L %04d C %04d T %08x %s", int(s.cnttune), int(w->CicliTune),
          alarm ? "1 " : "0 ", double(swr), double(p.Fwd), p.L, p.C, unsigned(p.TuneVal), SideText(p.TuneVal));
    ++s.cnttune;
    return swr;
}

// Strictly below the target: with a target of 1.5, a reading of 1.49 ends the search and 1.5 does
// not. The lower bound keeps a zero reading from passing as a perfect match.
bool TargetReached(works* w, float swr) { return swr < w->SWRescAutoTune && swr > 0.01f; }
}  // namespace

void CtrlNuovoTune(works* w) {
    TuneSearch& s = w->search;
    std::lock_guard<std::recursive_mutex> lock(s.mut);
    const TuneParam& p = s.tuneParam;
    // The strict comparison lets the earlier of two equal readings stand, and a zero reading
    // cannot become the best.
    if (p.SWR > 0 && p.SWR < s.miglioretuneParam.SWR) {
        s.miglioretuneParam = p;
        Trace("\n Migliore: SWR %05.2f (L%i C%i) \n", double(p.SWR), p.L, p.C);
    }
    // Runs from the oldest entry down, so each value is copied before it is overwritten; the tenth
    // drops out.
    for (int i = kTuneHistory - 1; i > 0; --i) s.vTuneParam[i] = s.vTuneParam[i - 1];
    s.vTuneParam[0] = p;
}

int TuneStep(works* w) {
    TuneSearch& s = w->search;
    std::lock_guard<std::recursive_mutex> lock(s.mut);
    const float swr = MeasureStep(w);
    CtrlNuovoTune(w);
    Trace(" SWResc  %05.2f ", double(w->SWRescAutoTune));
    Trace("SWR[1] %05.2f SWR[0] %05.2f\n", double(s.vTuneParam[1].SWR), double(s.vTuneParam[0].SWR));
    if (!TargetReached(w, swr)) return 0;
    Trace("ESC AUTO TUNE TARGET FOUND! %05.2f ( %01.4f) FOUND -> %05.2f!\n", double(swr), double(w->SWRescAutoTune),
          double(s.miglioretuneParam.SWR));
    TuneEnd(w);
    MarkSearchEnding(w, 1);
    return 1;
}

// Follows the same course as TuneStep but leaves the vTuneParam history untouched.
int TuneStepComplete(works* w) {
    TuneSearch& s = w->search;
    std::lock_guard<std::recursive_mutex> lock(s.mut);
    const float swr = MeasureStep(w);
    if (s.tuneParam.SWR > 0 && s.tuneParam.SWR < s.miglioretuneParam.SWR) s.miglioretuneParam = s.tuneParam;
    const TuneParam& best = s.miglioretuneParam;
    Trace("MIGLIORE:SWR %05.2f L %04d C %04d\n", double(best.SWR), best.L, best.C);
    if (!TargetReached(w, swr)) return 0;
    Trace("ESC AUTO TUNE TARGET FOUND! %05.2f ( %01.4f) FOUND!\n", double(swr), double(w->SWRescAutoTune));
    TuneEnd(w);
    MarkSearchEnding(w, 1);
    return 1;
}

void TuneEnd(works* w) {
    TuneSearch& s = w->search;
    std::lock_guard<std::recursive_mutex> lock(s.mut);
    const TuneParam& best = s.miglioretuneParam;
    s.tuneParam = best;
    w->SWR = best.SWR;
    w->PwrFwd = best.Fwd;
    // The semaphore spans all three writes, so other code that takes it cannot find L and C of one
    // setting beside the word of another.
    WaitSemaforoTuneval(w);
    w->ValL = best.L;
    w->ValC = best.C;
    w->TuneVal = best.TuneVal;
    StopSemaforoTuneval(w);
    w->SWRTune = best.SWR;
    Trace("miglioretuneParam %d-%d) SWR %05.2f FRW %05.2f L%4d C%4d T %08x %s (==>SWR %05.2f) TuneEnd\n",
          int(s.cnttune), int(w->CicliTune), double(best.SWR), double(best.Fwd), best.L, best.C, unsigned(best.TuneVal),
          SideText(best.TuneVal), double(w->SWR));
}

bool MarkSearchEnding(works* w, int store) {
    std::lock_guard<std::recursive_mutex> lock(TuneMutex(w));
    // Only the first caller gets past this check, so the store and the pause run once per ending.
    if (w->TuneEnding) return false;
    RestoreDeepBest(w);
    bool keep = false;
    // Only a search that ran to its end is judged: an abort or a time-out
    // has its own alarm (or none) and stores nothing anyway.
    if (store == 1) {
        // A best of exactly 6.0 is kept; 6.1 raises the alarm instead.
        if (w->search.miglioretuneParam.SWR > kTuneMaxStoredSwr) {
            AddErrore(w, kAlarmTuneMaxSwr);
            Trace("------- ERRORE MAX TUNE (%f)\n", double(w->search.miglioretuneParam.SWR));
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
    w->search.cnttune = 0;
    if (w->AutoTuneMode & 0x01) w->StatoAutoTune |= 0x04;
    w->IdxSoglieTS = -1;
    Trace("------- Esc AutoTune (0x%x)\n", unsigned(w->StatoAutoTune));
    std::lock_guard<std::recursive_mutex> lock(TuneMutex(w));
    w->StatoTune = 0;
    // Cleared last: from here a new search may start, so the step count and state above must
    // already be reset.
    w->TuneEnding = 0;
}

void EscAutoTune(works* w, int store) {
    if (MarkSearchEnding(w, store)) FinishSearchEnding(w);
}

void Clr_vTuneParam(works* w) {
    TuneSearch& s = w->search;
    std::lock_guard<std::recursive_mutex> lock(s.mut);
    Trace("TUNE CLEAR\n");
    w->SWRTune = 0;
    s.tuneParam = TuneParam{kNoSwr, 0, 0, 0, 0};
    s.miglioretuneParam = s.tuneParam;
    for (TuneParam& p : s.vTuneParam) p = s.tuneParam;
}

// Loads only tuneParam, from the present telemetry; the best setting and the history stay as they
// are.
void Clr_vTuneParam_fast(works* w) {
    TuneSearch& s = w->search;
    std::lock_guard<std::recursive_mutex> lock(s.mut);
    Trace("TUNE CLEAR\n");
    s.tuneParam = TuneParam{float(w->SWR), float(w->PwrFwd), int(w->ValL), int(w->ValC), uint32_t(w->TuneVal)};
}
