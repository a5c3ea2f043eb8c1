#include "ui/timer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "amp/alarm_codes.h"
#include "amp/ring.h"
#include "amp/thermal.h"
#include "core/log.h"
#include "core/threads.h"
#include "core/works.h"
#include "display/draw_lock.h"
#include "display/fb.h"
#include "display/png.h"
#include "display/ttf.h"
#include "remote/ws_frames.h"
#include "trx/cat_serial.h"
#include "trx/extio.h"
#include "trx/ser_params.h"
#include "tuner/following.h"
#include "tuner/tune.h"
#include "ui/menu.h"
#include "ui/meters.h"
#include "ui/plot.h"
#include "ui/readers.h"
#include "ui/screens.h"
#include "ui/status_text.h"

const int SaveScreen[kSaveScreenChoices] = {5, 10, 20, 30, 60};

namespace {
constexpr int kCmdFA = 9;
constexpr int kCmdAN = 21;
constexpr int kTopLineFont = 6;
constexpr int kErrorFont = 8;
constexpr double kLogTempEveryMs = 5000;
constexpr int64_t kMaxSleepUs = 1000000;

int64_t SteadyUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t MonoUs(const PassClock* c) { return c->fixed ? c->monoUs : SteadyUs(); }
time_t WallNow(const PassClock* c) { return c->fixed ? c->wall : time(nullptr); }

// Whole minutes from `since` to `now`; a clock set back counts as none.
int64_t MinutesSince(time_t now, time_t since) { return now > since ? int64_t(now - since) / 60 : 0; }

void FetchTrxParams(works* w, SerParams* p) { getParameters(p, w); }

void LanRefresh(works* w, time_t now) {
    if (w->LANInfoBusy || MinutesSince(now, w->LANInfoTime) <= 1 || (w->StatoService & kServiceSwArmed)) return;
    // Timed from the request as well, so a slow or missing refresh is not
    // requested again on every pass.
    w->LANInfoTime = now;
    StartThreadLANinfo(w);
}

void ResetRxAntenna(works* w) {
    if (w->AntennaRx <= 0) return;
    w->AntennaRx = 0;
    IncPNTIn_CMDLinear(kCmdAN, w);
}

void FrequencySource(works* w, const SerParams& trx) {
    switch (int(w->ModeWorkIdx)) {
    case 1:
        // An idle link reports 0 Hz, which is no frequency to follow; nor
        // is the last one of a link that has gone silent.
        if (!Transmitting(w) && trx.P[kSerFrequency] > 0 && FrequencySeenWithin(w, 1, kExtIoSilenceMs))
            w->Frequenza = trx.P[kSerFrequency];
        break;
    case 2:
        ResetRxAntenna(w);
        // As with the EXT IO link: 0 Hz or a stale value is no frequency,
        // and while the amplifier transmits the band it transmits on stays in force.
        if (!Transmitting(w) && w->FrequenzaCAT > 0 && FrequencySeenWithin(w, 2, kCatSilenceMs))
            w->Frequenza = int32_t(w->FrequenzaCAT);
        break;
    case 0:
        w->Frequenza = int32_t(w->FrequenzaFM);
        ResetRxAntenna(w);
        break;
    default:
        break;
    }
}

// While the amplifier transmits nothing is switched; the band follows afterwards.
// FrequenzaOld is the frequency whose commands all got into the ring. When the
// ring refused one, the evaluation is repeated once the ring has emptied: FA
// and the tuner recall go out on every evaluation, and repeated at once they
// would take each freed slot before the refused command got one.
void BandFollowUp(works* w) {
    if (Transmitting(w)) return;
    if (w->Frequenza == w->FrequenzaOld && w->IdxBanda != -1 && !w->BandRetry) return;
    if (w->BandRetry && !CmdLinearEmpty(w)) return;
    const int32_t f = w->Frequenza;
    bool queued = w->ModeWorkIdx == 0 || IncPNTIn_CMDLinear(kCmdFA, w) == 1;
    queued &= SetFilterFromfreq(w);
    queued &= SearchCambioSoglie_TS(w);
    queued &= GestioneAntennaAutomatica(w);
    w->BandRetry = queued ? 0 : 1;
    if (queued) w->FrequenzaOld = f;
    w->TuneFine = 0;
}

void ExtIoExtras(works* w, const SerParams& trx) {
    if (w->ModeWorkIdx != 1) return;
    w->TxEsterno = trx.P[kSerTransmit] == 1 ? 1 : 0;
    const int antenna = trx.P[kSerAntenna];
    if (!Transmitting(w) && antenna != w->AntennaRx && w->StatoTune != 1 && w->TxEsterno == 0 &&
        (w->TxRequest & 0x30) == 0) {
        w->AntennaRx = antenna;
        IncPNTIn_CMDLinear(kCmdAN, w);
    }
    if (w->AutoTuneMode & 0x01) TuneOnTransmit(w, trx.P[kSerTransmit]);
}

void PutWhite(works* w, int font, int x, int y, const char* text) {
    putString(font, x, y, text, 255, 255, 255, w->fb, 0, 0, 0, 0);
}

void DrawName(works* w) {
    char name[sizeof w->NomeKarvel];
    {
        std::lock_guard<std::recursive_mutex> lock(w->tableMut);
        memcpy(name, w->NomeKarvel, sizeof name);
    }
    name[sizeof name - 1] = '\0';
    if (name[0]) PutWhite(w, kTopLineFont, 25, 17, name);
}

void DrawTopLine(works* w) {
    char line[128];
    {
        std::lock_guard<std::mutex> lock(w->textMut);
        snprintf(line, sizeof line, w->UpdateState != 0 ? "SW UPDATE   %s %s" : "%s %s", w->ConnText, w->DataOra);
    }
    PutWhite(w, kTopLineFont, 780 - getStringSpace(kTopLineFont, line), 17, line);
}

// A failure at start (above 0) is shown with the failed-link dialog, whose
// keys acknowledge it; -1 asks for the way back to the work screen.
void FatalReturn(works* w) {
    if (w->ErrFatal > 0) {
        if (w->MenuState == kStateLinkFailed) return;
        w->ViewFlags = 0;
        w->MenuState = kStateLinkFailed;
        SetWorkImg(w);
        return;
    }
    if (w->ErrFatal != -1) return;
    w->MenuState = 0;
    SetWorkImg(w);
    w->ErrFatal = 0;
}

// On the notice line, which is free while the dialog shows: clear of the
// alarm boxes and of the status page's clock.
void DrawFatal(works* w) {
    if (w->ErrFatal <= 0) return;
    char text[128];
    {
        std::lock_guard<std::mutex> lock(w->textMut);
        snprintf(text, sizeof text, "Error! %s", w->ErrFatalText);
    }
    putString(kErrorFont, 100, 350, text, 255, 30, 0, w->fb, 0, 0, 0, 0);
}

// Turns the screen saver on once the panel has been idle long enough; while
// it is on, the picture carries only the name.
void ScreenSaver(works* w, time_t now) {
    if (!w->SaveScreenOn) {
        const int idx = std::clamp(int(w->SaveScreenIdx), 0, kSaveScreenChoices - 1);
        if (MinutesSince(now, w->TempoUltimoTasto) < SaveScreen[idx]) return;
        w->SaveScreenOn = 1;
        snprintf(w->ImgName, sizeof w->ImgName, "%s", "start");
        getPng(w, 1);
        fbSetBack(w->fb);
    }
    DrawName(w);
}

// The trace from a copy taken under the link's lock; grid and scale alone
// until a first spectrum has arrived.
void DrawSpectrum(works* w) {
    float levels[kSpectrumPoints];
    static_assert(kSpectrumPoints == kExtIoPlotPoints);
    DrawGrid(w, CopyPlotSpectrum(w, levels) ? levels : nullptr);
}

void DrawWorkScreen(works* w, const SerParams& trx) {
    // Before the texts, since a new background replaces the whole frame.
    if (w->RefreshImg == 1) {
        SetWorkImg(w);
        w->RefreshImg = 0;
    }
    if (w->ViewFlags != 1) DrawTopLine(w);
    DrawName(w);
    LoadButtons(w, trx);
    if (w->ViewFlags != 0) return;
    if (w->ViewType <= 3)
        DrawMeters(w);
    else if (w->ViewType <= 5)
        DrawSpectrum(w);
}

void SendStatus(works* w) {
    if (!w->wsConnected) return;
    char status[kStatusTextLen + 1];
    CreaBufferDiStato(w, status);
    sendWebSockStatusFrame(w, status, kStatusTextLen);
}

void CountDown(works* w, int ms) {
    if (w->TimerErrRetray > 0) w->TimerErrRetray = std::max(0, w->TimerErrRetray - ms);
    CountDownPeaks(w, ms);
    if (w->EnableLOGTemp == 1 && w->LogTempRimosso == 1) {
        w->AccLogTemp = w->AccLogTemp + ms;
        if (w->AccLogTemp >= kLogTempEveryMs) {
            LogTempFunction(w, 0);
            w->AccLogTemp = 0;
        }
    }
}

// Each view starts its meters from rest, whoever changed it (key, remote
// client or setup file): the right meter's peak is in the units of its view.
void FollowView(works* w) {
    const int32_t view = w->ViewType;
    if (w->MeterView == view) return;
    w->MeterView = view;
    RestartMeters(w);
}

// Whole milliseconds since the last count; the remainder is kept for the next pass.
int TakeElapsedMs(PassClock* clock, int64_t nowUs) {
    if (clock->countedUs < 0 || nowUs < clock->countedUs) clock->countedUs = nowUs;
    const int64_t ms = (nowUs - clock->countedUs) / 1000;
    clock->countedUs += ms * 1000;
    return int(std::min<int64_t>(ms, INT32_MAX));
}
}  // namespace

void TimerPass(works* w, PassClock* clock) {
    if (clock->countedUs < 0) clock->countedUs = MonoUs(clock);
    const time_t now = WallNow(clock);
    SerParams trx;
    FetchTrxParams(w, &trx);

    LanRefresh(w, now);
    FrequencySource(w, trx);
    BandFollowUp(w);
    ExtIoExtras(w, trx);
    // The temperature log's lines carry the clock, so it stays fresh under
    // the screen saver and without a screen. The board temperatures change
    // slowly: read with the clock, once a second, and under the saver only
    // while the processor's fan rule uses them (the curve asks for no fan).
    if (ReadDataOra(w, now) && (!w->SaveScreenOn || w->PercVentolaOld == 0)) ReadCPUTemp(w);
    w->CalvTensVadcAmp = CalvTensVadcAmp(w, w->VadcAmp);
    FatalReturn(w);
    FollowView(w);

    if (w->fb) {
        DrawLock lock(w);
        // The closing message of shutdown must stay on the screen.
        if (w->Run) {
            fbBeginPass(w->fb);
            DrawFatal(w);
            ScreenSaver(w, now);
            if (!w->SaveScreenOn) DrawWorkScreen(w, trx);
            // The saver's picture stays as it is: no whole copy to repair it.
            fbEndPass(w->fb, !w->SaveScreenOn);
        }
    }
    StatusPageLink(w);
    SendStatus(w);
    CountDown(w, TakeElapsedMs(clock, MonoUs(clock)));
}

void timer(works* w) {
    LogInfo("Timer thread started");
    w->AngoloPeakFwd = 0;
    w->AngoloPeakDx = 0;
    PassClock clock;
    while (w->Run) {
        TimerPass(w, &clock);
        // The operating screen is there: the buttons may act.
        if (w->KeysAsleep.exchange(0)) Trace("Front panel keys on\n");
        const int64_t us = std::clamp<int64_t>(w->PeriodoTimer, 0, kMaxSleepUs);
        // A new frequency from a link cuts the period short (core/wake.h).
        w->timerWake.Wait(std::chrono::microseconds(us));
    }
    LogInfo("Timer operations end\n");
}
