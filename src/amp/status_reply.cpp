/*
 * Decodes the fixed-position fields of one status reply into the shared works record and picks the
 * command the link sends next. DecodeStatusReply stores the status digits first, since the bypass,
 * attenuator and fault steps read them back from the record. It then derives powers, SWR and
 * smoothed temperatures, on which the fan and over-temperature rules act. ChooseNextCommand comes
 * last because it tests the new SWR and may take a command those rules have just queued.
 */
#include <cmath>
#include <cstdint>

#include "amp/alarms.h"
#include "amp/commands.h"
#include "amp/decoder.h"
#include "amp/reply_fields.h"
#include "amp/ring.h"
#include "amp/thermal.h"
#include "core/log.h"
#include "core/works.h"
#include "tuner/tune.h"
#include "ui/screens.h"

namespace {

// Once the operator acknowledged the display (bit 1), a fault that went away
// also clears the protection mark (bit 0).
void ClearAcknowledgedFlags(works* w) {
    // When another thread changed the flags meanwhile, the exchange fails and reloads f, and the
    // loop tests the new value, so a bit set by others is not lost.
    uint8_t f = w->FlagErrori;
    while ((f & kFlagAcknowledged) &&
           !w->FlagErrori.compare_exchange_weak(f, uint8_t(f & ~(kFlagProtection | kFlagAcknowledged)))) {
    }
}

void FollowBypass(works* w, const char* text) {
    const bool on = (w->StatoAmpl2 & kAmpl2Bypass) != 0;
    if (on && w->ByPassAmpl == 0) {
        Trace("--------------- AMPL ERRORE : bypass on %s\n", text);
        w->ByPassAmpl = 1;
    } else if (!on && w->ByPassAmpl == 1) {
        Trace("--------------- AMPL ERRORE : bypass off %s\n", text);
        w->ByPassAmpl = 0;
    }
}

// The micro may switch pads in by itself; the screen follows it.
void FollowAttenuator(works* w) {
    // The reported pads are ignored while a tune is under way or the two attenuator fields
    // disagree.
    if (w->StatoTune != 0 || w->AttenuatorAtt != w->Attenuator) return;
    static constexpr const char* kTrace[4] = {
        "STATE DA ERRORE : attenuatore 3dB=off 2dB=off\n",
        "STATE DA ERRORE : attenuatore 3dB=off 2dB=on\n",
        "STATE DA ERRORE : attenuatore 3dB=on 2dB=off\n",
        "STATE DA ERRORE : attenuatore 3dB=on 2dB=on\n",
    };
    const uint8_t s1 = w->StatoAmpl1;
    // The 3 dB pad weighs 2 and the 2 dB pad 1, which also indexes kTrace: the 3 dB bit alone
    // gives 2, the text "3dB=on 2dB=off".
    const int att = ((s1 & kAmpl1Pad3dB) ? 2 : 0) + ((s1 & kAmpl1Pad2dB) ? 1 : 0);
    if (att == w->Attenuator) return;
    w->Attenuator = uint8_t(att);
    w->AttenuatorLbl = uint8_t(att);
    SetAttenuatorLabel(w);
    Trace("%s", kTrace[att]);
}

void CheckAmplifierFaults(works* w) {
    const uint8_t err = w->ErroreAmpl;
    // Bit 1 of StatoResetMicro remembers that the alarm was raised, so a reset flag still set in
    // later replies does not raise it again.
    if ((err & kErrMicroReset) && (w->StatoResetMicro & 0x01) && !(w->StatoResetMicro & 0x02)) {
        AddErrore(w, kAlarmMicroReset);
        w->StatoResetMicro |= 0x02;
        Trace("Add Err RESET MICRO\n");
    }
    if (err & (kErrFaults | kErrBandStandBy)) {
        if (err & kErrBandStandBy) {
            AddErrore(w, kAlarmBandStandBy);
        } else {
            static constexpr const char* kDetail[5] = {"I OUT", "REFL", "FWD", "SENS PW", "FILTER TX"};
            const char* detail = kDetail[0];
            // Later bits overwrite earlier ones, so the highest set bit names the fault: bits 1
            // and 3 together show SENS PW.
            for (int bit = 0; bit < 5; bit++)
                if (err & (1 << bit)) detail = kDetail[bit];
            SetErroreText(w, kAlarmAmpFault, detail);
            AddErrore(w, kAlarmAmpFault);
        }
    } else {
        DeleteErrore(w, kAlarmAmpFault);
        ClearAcknowledgedFlags(w);
    }
    if ((err & kErrInputPower) && w->AntennaRx == 1 && w->StatoTune == 0 && !(w->StatoAutoTune & 0x1E))
        AddErrore(w, kAlarmInputPower);

    const uint8_t s2 = w->StatoAmpl2;
    if (s2 & kAmpl2Alarm) {
        AddErrore(w, kAlarmHighSwr);
    } else {
        DeleteErrore(w, kAlarmHighSwr);
        ClearAcknowledgedFlags(w);
    }
    if (!(s2 & kAmpl2AlarmLatch)) ClearAcknowledgedFlags(w);
}

void ComputePowers(works* w, const ReplyText& r) {
    const uint16_t rawIn = uint16_t(ReplyDecimal(r, 4, 4));
    const uint16_t rawFwd = uint16_t(ReplyDecimal(r, 8, 4));
    const uint16_t rawRefl = uint16_t(ReplyDecimal(r, 12, 4));
    w->RawIn = rawIn;
    w->RawFwd = rawFwd;
    w->RawRefl = rawRefl;
    const float in = SearchK(w, 2) * float(rawIn) * float(rawIn);
    // Power is the factor times the squared reading: with the default forward factor, a raw 1000
    // gives 5.15657894e-06 * 1000000, about 5.16 W.
    const float fwd = SearchK(w, 0) * float(rawFwd) * float(rawFwd);
    // The fourth factor corrects the reflected power in proportion to the forward: the default
    // -0.007 takes 0.7 W off at 100 W. That can fall below zero, which the square root further
    // down could not take.
    float refl = SearchK(w, 1) * float(rawRefl) * float(rawRefl) + SearchK(w, 3) * fwd;
    if (refl < 0) refl = 0;
    w->PwrIn = in;
    w->PwrFwd = fwd;
    w->PwrRefl = refl;

    // 0 stays when there is too little power to measure; 100 is the ceiling. Forward 100 and
    // reflected 4 give g = 0.2 and 1.2 / 0.8 = 1.5.
    double swr = 0;
    if (fwd > 0.3f) {
        if (fwd < refl) {
            swr = 100;
        } else {
            const double g = std::sqrt(double(refl) / double(fwd));
            swr = g == 1.0 ? 100 : (1 + g) / (1 - g);
        }
    } else if (refl > 0.5f) {
        swr = 100;
    }
    w->SWR = float(swr > 100 ? 100 : swr);
}

// The first reading after start is taken as it is, later ones smoothed.
void Smooth(AFloat& stored, float fresh) {
    const float old = stored;
    // Each new reading counts for a tenth: 40 stored and 50 read give 41.
    stored = old == 0.0f ? fresh : (9 * old + fresh) / 10;
}

// Returns the extra pause the link keeps before the chosen command.
int ChooseNextCommand(works* w) {
    // The poll was answered: whatever comes next starts with all its resends.
    w->CntRetray = 0;
    w->IdlePollChosen = 0;
    // Cases 1 to 3 do not touch the ring, so queued commands wait while a tune is in them. State 2
    // sends CMD_CP and enters 1; state 1 moves to 3 if the SWR allows and runs TuneTask; state 3
    // polls afresh, after a longer pause, before 1 runs again.
    switch (w->StatoTune) {
    case 1:
        if (w->SWR <= 10) {
            // Only a running tune moves on: an abort from the key thread wins.
            uint8_t running = 1;
            w->StatoTune.compare_exchange_strong(running, 3);
        }
        TuneTask(w);
        w->link.linearProcessStatus = CMD_MT_SET;
        return 0;
    case 2:
        w->link.linearProcessStatus = CMD_CP;
        w->StatoTune = 1;
        return 0;
    case 3:
        w->link.linearProcessStatus = CMD_ST;
        w->StatoTune = 1;
        return kStatusPauseMs;
    default: {
        int next;
        const bool queued = TakeCmdLinear(w, &next);
        w->link.linearProcessStatus = queued ? next : int(CMD_FM);
        w->IdlePollChosen = queued ? 0 : 1;
        return 0;
    }
    }
}
}  // namespace

float SearchK(works* w, int which) {
    if (w->BandCfg && w->NumBandCfg > 0) {
        if (which < 0 || which > 3) return 1.0f;
        const int64_t f = int32_t(w->Frequenza);
        for (int i = 0; i + 1 < w->NumBandCfg; i++) {
            const BandCfgRow& row = w->BandCfg[i];
            // A row holds from its own start up to, not including, the next row's start, so the
            // last row only closes the band before it and its factors are not used.
            if (f >= int64_t(row.FreqStart) && f < int64_t(w->BandCfg[i + 1].FreqStart)) {
                const float k[4] = {row.Kfwd, row.Krefl, row.Kpwin, row.Kdir};
                return k[which];
            }
        }
        return 1.0f;
    }
    static constexpr float kDefault[4] = {5.15657894e-06f, 3.32627542e-06f, 5.50781033e-06f, -0.007f};
    return which >= 0 && which <= 3 ? kDefault[which] : 1.0f;
}

int DecodeStatusReply(works* w, const ReplyText& r, const char* text) {
    if (w->StatoErrSerial == 2) {
        GestErroreSerial(w);
        Trace(">>> ERRORI: End Gest Errori!!\n");
        w->StatoErrSerial = 0;
    }
    w->StatoAmpl1 = ReplyHex(r, 2);
    // Asked before and after StatoAmpl2 is stored, to catch the reply in which transmission ends.
    const bool wasTransmitting = Transmitting(w);
    w->StatoAmpl2 = ReplyHex(r, 3);
    // A band change held back while transmitting follows as soon as it ends.
    if (wasTransmitting && !Transmitting(w)) w->timerWake.Notify();
    // Position 28 is the low nibble, 29 the high one; a bad digit sets only its own nibble.
    w->ErroreAmpl = uint8_t((ReplyHex(r, 29) & 0x0F) << 4 | (ReplyHex(r, 28) & 0x0F));
    w->StatoAmpl3 = ReplyHex(r, 30);

    FollowBypass(w, text);
    FollowAttenuator(w);
    CheckAmplifierFaults(w);

    // LogTempRimosso makes this happen once; RaiseOverTemperature clears it, so the first
    // transmission seen after a logged alarm starts a new file.
    if (w->EnableLOGTemp == 1 && Transmitting(w) && w->LogTempRimosso == 0) {
        Trace("REMOVE file LOG \n");
        LogTempFunction(w, -1);
        LogTempFunction(w, 0);
        w->LogTempRimosso = 1;
    }

    ComputePowers(w, r);
    w->Corrente = float(ReplyDecimal(r, 16, 4));
    Smooth(w->Temperatura1, CalcolaTemp(int(ReplyDecimal(r, 20, 4))));
    Smooth(w->Temperatura2, CalcolaTemp(int(ReplyDecimal(r, 24, 4))));

    if (w->EnablePwrPeak == 1) {
        const float raw = float(ReplyDecimal(r, 32, 4));
        const float x = SearchK(w, 0) * raw * raw;
        const float cap = w->eeModel == '1' ? 130.0f : 70.0f;
        w->PwrPeak = x > cap ? cap : x;
    }

    searchPercentVentola(w);
    GestTemperatureFunction(w, kAlarmTemp1High, kAlarmTemp1Cooled, kAlarmTemp1Warning, w->Temperatura1,
                            w->MaxTemperature);
    GestTemperatureFunction(w, kAlarmTemp2High, kAlarmTemp2Cooled, kAlarmTemp2Warning, w->Temperatura2,
                            w->MaxTemperature2);

    return ChooseNextCommand(w) + kStatusPauseMs;
}
