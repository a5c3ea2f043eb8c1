#include "tuner/tune.h"

#include "amp/alarm_codes.h"
#include "amp/commands.h"
#include "amp/ring.h"
#include "core/log.h"
#include "core/wake.h"
#include "core/works.h"
#include "tuner/tune_lock.h"
#include "tuner/tuneword.h"
#include "ui/screens.h"

namespace {
constexpr int kFineStart = 200;
constexpr int kCompleteStart = 400;
constexpr int kDeepStart = 600;
constexpr int kDeepLast = 604;
// Amplifier alarms in a row after which the deep search gives up.
constexpr int kDeepAlarmLimit = 3;
constexpr int kFineSpan = 20;
constexpr int kBitEnd = 512;  // one past the last capacitor / inductor bank
constexpr int kSettlePasses = 10;
// Pauses after a step (the carrier found, a settling pass), kept after the
// tune lock is released.
constexpr int kCarrierMs = 3;
constexpr int kSettleMs = 100;

void PutC(works* w, int c) {
    WaitSemaforoTuneval(w);
    w->ValC = c & kTuneMaxValue;
    SetC(w, c);
    StopSemaforoTuneval(w);
}

void PutL(works* w, int l) {
    WaitSemaforoTuneval(w);
    w->ValL = l & kTuneMaxValue;
    SetI(w, l);
    StopSemaforoTuneval(w);
}

// Side A or side B only (mode 2 or 1).
void PutSide(works* w, int mode) {
    WaitSemaforoTuneval(w);
    SetMode(w, mode);
    StopSemaforoTuneval(w);
}

// The searches step only while a carrier is there to measure: the EXT IO
// transceiver's transmit flag, or with any other frequency source the
// amplifier's own transmit bit (no other source reports transmission).
bool CarrierPresent(works* w) {
    if (w->ModeWorkIdx == 1) return w->TxEsterno == 1;
    return Transmitting(w);
}

int CycleLimit(works* w) {
    int i = w->AutoTuneMaxCicli;
    if (i < 0 || i >= kTuneCycleChoices) i = 0;
    return SWRTimeoutCICLI[i];
}

// One step of a fine sweep of value v (ValC or ValL) by dir; returns true when
// the span is used up (the best is then restored).
bool FineSweep(works* w, AInt& span, bool capacitor, int dir) {
    const int next = (capacitor ? int(w->ValC) : int(w->ValL)) + dir;
    if (next >= 0 && next <= kTuneMaxValue) {
        if (capacitor)
            PutC(w, next);
        else
            PutL(w, next);
    } else {
        span = 0;
    }
    span = span - 1;
    if (span >= 0) return false;
    TuneEnd(w);
    return true;
}

// One step of the fine search; returns the pause to keep after it, in ms.
int FineStep(works* w) {
    switch (int(w->CicliTune)) {
    case 200: {
        const uint32_t word = w->TuneVal;
        w->ValC = DecodeCapacitaFromTuneval(word);
        w->ValL = DecodeInduttanzaFromTuneval(word);
        Clr_vTuneParam_fast(w);
        // The best starts as the present setting, so that nothing from an
        // earlier search (another band, another antenna) can win here.
        w->search.miglioretuneParam = w->search.tuneParam;
        w->search.miglioretuneParam.SWR = 999.0f;
        w->SpanC = kFineSpan;
        w->SpanL = kFineSpan;
        SetNovamenuLabel(w, kStateMain, BottomLabel(6), "Off");
        w->CicliTune = 201;
        return 0;
    }
    case 201:
        if (!CarrierPresent(w)) return 0;
        w->ContaAttesa = 0;
        w->search.cnttune = 0;
        w->CicliTune = 202;
        return kCarrierMs;
    case 202:
        if (TuneStepComplete(w)) return 0;
        if (FineSweep(w, w->SpanC, true, +1)) {
            w->SpanC = kFineSpan;
            w->CicliTune = 203;
        }
        return 0;
    case 203:
        if (TuneStepComplete(w)) return 0;
        if (FineSweep(w, w->SpanC, true, -1)) {
            w->SpanC = kFineSpan;
            w->SpanL = kFineSpan;
            w->CicliTune = 204;
        }
        return 0;
    case 204:
        if (TuneStepComplete(w)) return 0;
        if (FineSweep(w, w->SpanL, false, +1)) {
            w->SpanL = kFineSpan;
            w->CicliTune = 205;
        }
        return 0;
    case 205:
        if (TuneStepComplete(w)) return 0;
        if (FineSweep(w, w->SpanL, false, -1)) w->CicliTune = 206;
        return 0;
    case 206:
        w->ContaAttesa = w->ContaAttesa + 1;
        if (w->ContaAttesa > kSettlePasses) w->CicliTune = 207;
        return kSettleMs;
    case 207:
        MarkSearchEnding(w, 1);
        return 0;
    }
    return 0;
}

// Next single-bit combination: L doubles up to one past its last bank, then
// C doubles and L starts again. Returns true when C has run past its last bank.
bool NextBitCombination(works* w) {
    if (w->TuneBitL < kBitEnd) {
        w->TuneBitL = w->TuneBitL * 2;
        PutL(w, w->TuneBitL);
        return false;
    }
    w->TuneBitC = w->TuneBitC * 2;
    if (w->TuneBitC >= kBitEnd) return true;
    PutC(w, w->TuneBitC);
    w->TuneBitL = 1;
    PutL(w, 1);
    return false;
}

void StartSide(works* w, int mode, const char* text) {
    w->search.cnttune = 0;
    PutSide(w, mode);
    Trace("%s", text);
    w->TuneBitC = 1;
    w->TuneBitL = 1;
    PutC(w, 1);
    PutL(w, 1);
}

// One step of the complete search; returns the pause to keep after it, in ms.
int CompleteStep(works* w) {
    switch (int(w->CicliTune)) {
    case 400:
        w->ContaAttesa = 0;
        Clr_vTuneParam(w);
        Trace("--------------------  start auto tune bit combination\n");
        w->CicliTune = 401;
        return 0;
    case 401:
        if (!CarrierPresent(w)) return 0;
        w->CicliTune = 402;
        return kCarrierMs;
    case 402:
        StartSide(w, 2, "----> A\n");
        w->CicliTune = 403;
        return 0;
    case 403:
        // The first reading after a side change is not trusted.
        if (TuneStep(w)) return 0;
        Clr_vTuneParam(w);
        w->CicliTune = 404;
        [[fallthrough]];
    case 404:
        if (TuneStep(w)) return 0;
        if (NextBitCombination(w)) w->CicliTune = 405;
        return 0;
    case 405:
        StartSide(w, 1, "----> B\n");
        w->CicliTune = 406;
        return 0;
    case 406:
        if (TuneStep(w)) return 0;
        if (NextBitCombination(w)) {
            w->CicliTune = 407;
            w->ContaAttesa = 0;
            TuneEnd(w);
        }
        return 0;
    case 407:
        w->ContaAttesa = w->ContaAttesa + 1;
        if (w->ContaAttesa > kSettlePasses) w->CicliTune = 408;
        return kSettleMs;
    case 408:
        ImpostaLblManuale(w);
        Trace("end tune bit type------------!!!!!!!!!!!!!!!!!!!!!!!!!!\n ");
        MarkSearchEnding(w, 1);
        return 0;
    }
    return 0;
}

bool DeepRunning(works* w) { return w->CicliTune >= kDeepStart && w->CicliTune <= kDeepLast; }

// Sets the plan's next setting; false when the plan is complete.
bool PutDeepNext(works* w) {
    DeepSetting next{};
    const DeepTask task{w->DeepHz, CycleLimit(w)};
    if (!DeepNext(task, w->DeepSeen, w->DeepCount, &next, &w->DeepWork)) return false;
    w->DeepAsked = next;
    PutSide(w, next.side);
    PutC(w, next.c);
    PutL(w, next.l);
    return true;
}

// The search ends without storing: the readings stopped coming.
int DeepGiveUp(works* w, const char* why) {
    Trace("deep tune: %s, search given up\n", why);
    MarkSearchEnding(w, 0);
    return 0;
}

// Takes the reading of the setting set by the step before and sets the next.
int DeepMeasure(works* w) {
    const bool alarm = AmplifierAlarm(w);
    if (!alarm && (!CarrierPresent(w) || w->SWR <= 0)) return DeepGiveUp(w, "no carrier");
    // Kept first: a reading that meets the target ends the search inside TuneStep.
    if (w->DeepCount < kDeepMaxReadings) {
        w->DeepSeen[w->DeepCount] = DeepReading{w->DeepAsked, alarm ? 100.0f : float(w->SWR)};
        w->DeepRecord[w->DeepCount] = TuneParam{w->DeepSeen[w->DeepCount].swr, float(w->PwrFwd), int(w->ValL),
                                                int(w->ValC), uint32_t(w->TuneVal)};
        ++w->DeepCount;
    }
    if (TuneStep(w)) return 0;
    w->DeepAlarms = alarm ? w->DeepAlarms + 1 : 0;
    if (w->DeepAlarms >= kDeepAlarmLimit) return DeepGiveUp(w, "amplifier alarms");
    if (PutDeepNext(w)) return 0;
    // The chosen setting goes to the amplifier now; the search ends on the next reply.
    TakeDeepChoice(w);
    TuneEnd(w);
    w->CicliTune = 604;
    return 0;
}

// One step of the deep search; returns the pause to keep after it, in ms.
int DeepStep(works* w) {
    switch (int(w->CicliTune)) {
    case 600:
        w->ContaAttesa = 0;
        Clr_vTuneParam(w);
        w->DeepCount = 0;
        w->DeepAlarms = 0;
        w->DeepHz = double(w->Frequenza);
        Trace("--------------------  start deep tune\n");
        w->CicliTune = 601;
        return 0;
    case 601:
        if (!CarrierPresent(w)) return 0;
        w->CicliTune = 602;
        return kCarrierMs;
    case 602:
        w->search.cnttune = 0;
        PutDeepNext(w);  // a plan with no readings always has a first setting
        w->CicliTune = 603;
        return 0;
    case 603:
        return DeepMeasure(w);
    case 604:
        ImpostaLblManuale(w);
        Trace("end deep tune------------!!!!!!!!!!!!!!!!!!!!!!!!!!\n ");
        MarkSearchEnding(w, 1);
        return 0;
    }
    return 0;
}

// Runs the step CicliTune; returns the pause to keep after it, in ms.
int RunStep(works* w) {
    const int step = w->CicliTune;
    if (step >= kFineStart && step <= 207) return FineStep(w);
    if (step >= kCompleteStart && step <= 408) return CompleteStep(w);
    if (DeepRunning(w)) return DeepStep(w);
    w->StatoTune = 0;  // no search is set up (it was ended meanwhile)
    return 0;
}

// The TUNE key on an idle tuner: a search when tuning is allowed.
void StartFromKey(works* w) {
    Trace("c-START TUNE (%x)!!\n", unsigned(w->StatoAutoTune));
    if ((w->AutoTuneMode & 0x01) && !(w->StatoAutoTune & 0x08)) {
        StartAutotune(w);
        Trace("b-START TUNE %i!!\n", int(w->CicliTune));
        // The transceiver is asked for a carrier only for a search that started.
        if (w->ModeWorkIdx == 1 && w->StatoTune != 0) {
            w->StatoAutoTune = uint8_t((w->StatoAutoTune & ~0x40) | 0x10);
            Trace("a-START TUNE!!\n");
        }
    } else {
        Trace("NO TUNE!!\n");
        w->AlertFlags |= 0x20;
    }
}
}  // namespace

void GoTune(works* w) {
    if (int8_t(w->TUNEenabled) < 0) return;
    bool abort = false;
    {
        std::lock_guard<std::recursive_mutex> lock(TuneMutex(w));
        if (w->TuneEnding) {
            // The search already ends as it was decided, its store included.
            Trace("esc tune TUNEMENU: tune already ending\n");
            return;
        }
        if (w->StatoTune != 0) {
            Trace("esc tune TUNEMENU\n");
            abort = MarkSearchEnding(w, 0);
        } else {
            StartFromKey(w);
        }
    }
    if (abort) FinishSearchEnding(w);
}

namespace {
// Queues the search's set-up: protection on, the tuning attenuator, the
// thresholds with the input limit lifted, the protection handshake and
// protection mode off, and the receive antenna off when the amplifier has
// one. A search without its attenuator or thresholds is unsound, so the
// set-up goes in whole or not at all; when not, the values set for it go back.
bool QueueSearchSetUp(works* w) {
    const int32_t ts1 = w->SogliaTS1, rx = w->AntennaRx;
    const bool antenna = HasRxAntenna(w);
    w->SogliaTS1 = 4095;
    if (antenna) w->AntennaRx = 0;
    const int setUp[] = {CMD_MP1, CMD_AT_TUNE, CMD_TS, CMD_CP, CMD_MP0, CMD_AN};
    if (IncPNTIn_CMDLinearAll(setUp, antenna ? 6 : 5, w)) return true;
    int32_t mine = 4095;
    w->SogliaTS1.compare_exchange_strong(mine, ts1);
    mine = 0;
    if (antenna) w->AntennaRx.compare_exchange_strong(mine, rx);
    return false;
}
}  // namespace

int StartAutotune(works* w) {
    if (w->ByPassATU == 1) return 1;
    std::lock_guard<std::recursive_mutex> lock(TuneMutex(w));
    if (w->TuneEnding) {
        Trace("a search is ending, none started\n");
        return 1;
    }
    if (!QueueSearchSetUp(w)) {
        Trace("no room for the search's set-up, no search started\n");
        return 0;
    }
    if (w->TuneFine != 0) {
        Trace("TUNE FINE------------!!!!!!!!!!!!!!!!!!!!!!!!!!\n ");
        w->CicliTune = kFineStart;
    } else {
        const char tipo = w->setup ? w->setup->AutoTuneTipo.load() : '0';
        Trace("TUNE COMPLETE------------ TIPO: %c !!!!!!!!!!!!!!!!!!!!!!!!!!\n ", tipo);
        w->CicliTune = tipo == '1' ? kDeepStart : kCompleteStart;
    }
    w->ByPassATU = 0;
    w->CmdLinearFlush = 1;
    w->StatoTune = 1;
    Trace("--------- START AUTO TUNE (%x) %i\n", unsigned(w->StatoAutoTune), int(w->StatoTune));
    return 1;
}

void TakeDeepChoice(works* w) {
    std::lock_guard<std::recursive_mutex> lock(TuneMutex(w));
    const DeepReading chosen = DeepChosen(w->DeepSeen, w->DeepCount);
    for (int i = w->DeepCount - 1; i >= 0; --i) {
        const DeepSetting& s = w->DeepSeen[i].s;
        if (s.side != chosen.s.side || s.c != chosen.s.c || s.l != chosen.s.l) continue;
        w->search.miglioretuneParam = w->DeepRecord[i];
        w->search.miglioretuneParam.SWR = chosen.swr;
        Trace("deep tune: chosen SWR %05.2f (mean) L %04d C %04d\n", double(chosen.swr), chosen.s.l, chosen.s.c);
        return;
    }
}

void RestoreDeepBest(works* w) {
    std::lock_guard<std::recursive_mutex> lock(TuneMutex(w));
    if (!DeepRunning(w) || w->DeepCount == 0) return;
    // A reading that met the target ends the search on itself.
    const bool target = w->search.tuneParam.SWR < w->SWRescAutoTune && w->search.tuneParam.SWR > 0.01f;
    if (!target) TakeDeepChoice(w);
    if (w->TuneVal == w->search.miglioretuneParam.TuneVal) return;
    TuneEnd(w);
    IncPNTIn_CMDLinear(CMD_MT_SET, w);
}

void TuneTask(works* w) {
    int pauseMs = 0, timeoutAlarm = 0;
    bool ending = false;
    {
        std::lock_guard<std::recursive_mutex> lock(TuneMutex(w));
        if (w->CmdLinearFlush || w->StatoTune == 0 || w->TuneEnding) return;
        if (w->search.cnttune > CycleLimit(w)) {
            // The step is not run after the time-out: it would move the tuner
            // away from the best setting just restored.
            Trace("%d max cicli-> esco\n", int(w->search.cnttune));
            TuneEnd(w);
            MarkSearchEnding(w, 0);
            timeoutAlarm = w->SWRescAutoTune == 0 ? kAlarmTuneTimeout : kAlarmTuneSwr;
        } else {
            pauseMs = RunStep(w);
        }
        // Only this step can have marked it: the mark is taken under the lock.
        ending = w->TuneEnding != 0;
    }
    // The pauses and the end of the search run without the lock, so that the
    // key and the display loop never wait for them.
    if (pauseMs > 0) Pause(w, pauseMs);
    if (ending) FinishSearchEnding(w, timeoutAlarm);
}
