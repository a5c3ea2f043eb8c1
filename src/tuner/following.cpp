#include "tuner/following.h"

#include <cmath>

#include "amp/commands.h"
#include "amp/ring.h"
#include "core/log.h"
#include "core/works.h"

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
}  // namespace

void SearchCambioSoglie_TS(works* w) {
    const int32_t f = w->Frequenza;
    if (w->NumBandCfg <= 0 || !w->BandCfg || f == 0) {
        if (w->IdxSoglieTS >= 0) return;
        w->SogliaTS1 = 4095;
        w->SogliaTS2 = 4095;
        w->SogliaTS3 = 1500;
        w->SogliaTS4 = 3700;
        w->IdxSoglieTS = 0;
        IncPNTIn_CMDLinear(CMD_TS, w);
        return;
    }
    Trace("Soglia TS (freq %ld):\n", long(f));
    int i = ConfigRowFor(w, f);
    if (i < 0 || i == w->IdxSoglieTS) return;
    const BandCfgRow& r = w->BandCfg[i];
    w->SogliaTS1 = RawLimit(std::sqrt(double(r.SogliaPWIN / r.Kpwin)));
    w->SogliaTS2 = RawLimit(std::sqrt(double(r.SogliaFWD / r.Kfwd)));
    w->SogliaTS3 = RawLimit(std::sqrt(double(r.SogliaREFL / r.Krefl)));
    w->SogliaTS4 = RawLimit(double(r.SogliaCorrente) * 4096 / 14.05);
    w->IdxSoglieTS = i;
    IncPNTIn_CMDLinear(CMD_TS, w);
}
