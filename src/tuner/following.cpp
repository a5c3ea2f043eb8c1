#include "tuner/following.h"

#include <cmath>
#include <cstdio>
#include <mutex>

#include "amp/commands.h"
#include "amp/ring.h"
#include "core/log.h"
#include "core/works.h"
#include "tuner/memory.h"
#include "ui/screens.h"

namespace {
// Raw threshold from a value and its scale, truncated and limited to the 12-bit range.
int RawLimit(double v) {
    if (!(v >= 0)) return 0;
    return v > 4095 ? 4095 : int(v);
}

// The configuration row whose segment holds f, or -1.
int ConfigRowFor(const works* w, int32_t f) {
    for (int i = 0; i + 1 < w->NumBandCfg; ++i)
        if (uint32_t(f) >= w->BandCfg[i].FreqStart && uint32_t(f) < w->BandCfg[i + 1].FreqStart) return i;
    return -1;
}

// Sets `field`, from which the text of command `index` is built when it is
// written, and queues the command. A refused command puts the old value back
// (unless another thread has changed it since), so that the next evaluation
// still sees the change to make. Returns whether the command was queued.
template <class Field>
bool QueueWith(works* w, Field& field, typename Field::value_type value, int index) {
    const typename Field::value_type old = field.load();
    field = value;
    if (IncPNTIn_CMDLinear(index, w)) return true;
    field.compare_exchange_strong(value, old);
    return false;
}
}  // namespace

bool SearchCambioSoglie_TS(works* w) {
    const int32_t f = w->Frequenza;
    // The row is recorded only for thresholds that are on their way; the
    // values stay, as any TS still waiting should carry them.
    if (w->NumBandCfg <= 0 || !w->BandCfg || f == 0) {
        // Whatever was sent stays: thresholds are never loosened for a
        // frequency of 0, which means "none yet".
        if (w->IdxSoglieTS != -1) return true;
        w->SogliaTS1 = kBuiltinRawThreshold[0];
        w->SogliaTS2 = kBuiltinRawThreshold[1];
        w->SogliaTS3 = kBuiltinRawThreshold[2];
        w->SogliaTS4 = kBuiltinRawThreshold[3];
        if (!IncPNTIn_CMDLinear(CMD_TS, w)) return false;
        // Not row 0: its own thresholds must still go out once a frequency
        // in its segment comes.
        w->IdxSoglieTS = kBuiltinThresholdsSent;
        return true;
    }
    Trace("Soglia TS (freq %ld):\n", long(f));
    int i = ConfigRowFor(w, f);
    if (i < 0 || i == w->IdxSoglieTS) return true;
    const BandCfgRow& r = w->BandCfg[i];
    w->SogliaTS1 = RawLimit(std::sqrt(double(r.SogliaPWIN / r.Kpwin)));
    w->SogliaTS2 = RawLimit(std::sqrt(double(r.SogliaFWD / r.Kfwd)));
    w->SogliaTS3 = RawLimit(std::sqrt(double(r.SogliaREFL / r.Krefl)));
    w->SogliaTS4 = RawLimit(double(r.SogliaCorrente) * 4096 / 14.05);
    if (!IncPNTIn_CMDLinear(CMD_TS, w)) return false;
    w->IdxSoglieTS = i;
    return true;
}

bool SetFilterFromfreq(works* w) {
    const int32_t f = w->Frequenza;
    if (f < 0) return true;
    int row = -1;
    {
        std::lock_guard<std::recursive_mutex> lock(w->tableMut);
        for (int i = 0; i < kNumFiltri && row < 0; ++i) {
            const FiltroRow& r = w->tabFiltri[i];
            if (r.enabled == 1 && r.Fstart <= uint32_t(f) && r.Fstop >= uint32_t(f)) row = i;
        }
    }
    if (row < 0) return true;
    const uint8_t pattern = uint8_t(1u << row);
    if (pattern == w->FiltroRele) return true;
    if (!QueueWith(w, w->FiltroRele, pattern, CMD_SF)) return false;
    Trace(">>>>>>>>>>>>>>> SET FILTER: %i!!\n", row + 1);
    return true;
}

namespace {
// Milliwatts of a drive power, rounded down to a multiple of 100; 0 for no power.
// Rounded to whole milliwatts first: 0.7 W is stored as 0.69999999 W and is
// still 700 mW, not 600.
int TunePowerMilliwatts(float drive) {
    const double mw = double(drive) * 1000;
    if (!(mw >= 1) || mw > 1e6) return 0;
    return int(std::lround(mw)) / 100 * 100;
}

// The band table row holding f, copied out under the table lock; -1 for none.
int BandRowFor(works* w, int32_t f, AntennaBand* out) {
    if (f < 0) return -1;
    std::lock_guard<std::recursive_mutex> lock(w->tableMut);
    int n = w->NumTabAntenna;
    if (n > kMaxTabAntenna) n = kMaxTabAntenna;
    for (int i = 0; i < n; ++i) {
        const AntennaBand& r = w->tabAntenna[i];
        if (r.FreqMin <= uint32_t(f) && r.FreqMax >= uint32_t(f)) {
            *out = r;
            return i;
        }
    }
    return -1;
}

// Each step below returns false when the ring refused its command; what
// that command would have changed is then left as it was.
bool ApplyAntenna(works* w, int antenna) {
    if (antenna == 0 || antenna == w->AntennaIdx + 1) return true;
    if (antenna > 3) {
        Trace("band table antenna %d out of range, antenna kept\n", antenna);
        return true;
    }
    if (!QueueWith(w, w->AntennaIdx, antenna - 1, CMD_SA)) return false;
    if (w->MenuState == kStateMain) {
        char text[kLabelLen];
        std::snprintf(text, sizeof text, "Auto %d", antenna);
        SetNovamenuLabel(w, kStateMain, BottomLabel(3), text);
    }
    return true;
}

bool ApplyAmplifier(works* w, const AntennaBand& r) {
    if (!r.AmpOn) {
        if (w->ByPassAmpl != 0) return true;
        if (!IncPNTIn_CMDLinear(CMD_AB1, w)) return false;
        LabelByPassNova(w, "On");
        return true;
    }
    bool queued = true;
    if (w->ByPassAmpl == 1) {
        queued = IncPNTIn_CMDLinear(CMD_AB0, w) == 1;
        if (queued) LabelByPassNova(w, "Off");
    }
    if (r.AttStep <= 3) {
        if (w->Attenuator == r.AttStep || QueueWith(w, w->Attenuator, r.AttStep, CMD_AT))
            w->AttenuatorLbl = r.AttStep;
        else
            queued = false;
    } else {
        Trace("band table attenuator %d out of range, attenuator kept\n", int(r.AttStep));
    }
    const int p = TunePowerMilliwatts(r.DrivePower);
    if (p != w->ValTQ && p >= 1) {
        w->ValTQ = p;
        w->StatoTQ |= 0x01;
    }
    return queued;
}
}  // namespace

bool GestioneAntennaAutomatica(works* w) {
    w->IdxBanda = 100;
    AntennaBand r{};
    const int row = BandRowFor(w, w->Frequenza, &r);
    if (row < 0) return true;
    w->IdxBanda = row;
    bool queued = ApplyAntenna(w, r.Antenna);
    if (r.AtuBypass == 1)
        queued &= IncPNTIn_CMDLinear(CMD_MT_BYPASS, w) == 1;
    else
        queued &= GestioneLoadTuneVal(w, 1);
    queued &= ApplyAmplifier(w, r);
    SetAttenuatorLabel(w);
    return queued;
}

bool GestioneLoadTuneVal(works* w, int resetIfMissing) {
    if (w->StatoTune != 0) return true;
    int first = 0, next = 0;
    const int s = AtuIdxSearch(w->Frequenza, nullptr, nullptr, &first, &next);
    if (EsisteTuneValInTabRam(w, s, first, next, w->AntennaIdx) == 1)
        return IncPNTIn_CMDLinear(resetIfMissing == 1 ? CMD_MT_RESET : CMD_MT_BYPASS, w) == 1;
    return IncPNTIn_CMDLinear(CMD_MT_MEM, w) == 1;
}
