#include "tuner/deep_model.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr int kMaxValue = 511;
// Coarse values of one part (roughly a factor 1.4 apart) where no exact
// match gives a start.
constexpr int kCoarse[] = {0, 1, 2, 3, 4, 6, 8, 11, 16, 23, 32, 45, 64, 90, 128, 181, 256, 362, 511};

double SwrOf(double w, Ohms z, int side, int c, int l) {
    if (c == 0 || l == 0) side = kDeepSideA;
    return LogSwr(z, MatchedLoad(w, DeepSetting{uint8_t(side), uint16_t(c), uint16_t(l)}));
}

// Exact match of z on a side as part values (unrounded); false when none.
bool ExactMatch(double w, Ohms z, int side, double* c, double* l) {
    double wc = 0, wl = 0;
    if (side == kDeepSideA) {
        // Shunt C across the load brings its conductance to 1/50, the series coil cancels the rest.
        const Ohms y = 1.0 / z;
        const double g = y.real(), b = y.imag(), need = g / kSystemOhms - g * g;
        if (need < 0) return false;
        const double b2 = std::sqrt(need);
        wc = b2 - b;
        wl = kSystemOhms * b2 / g;
    } else {
        // The series coil brings the resistance to 50 seen through the shunt C at the amplifier.
        const double r = z.real(), need = kSystemOhms * r - r * r;
        if (need < 0) return false;
        const double x2 = std::sqrt(need);
        wl = x2 - z.imag();
        wc = x2 / (kSystemOhms * r);
    }
    if (wc < 0 || wl < 0) return false;
    *c = wc / (w * kNominalCapFarad);
    *l = wl / (w * kNominalIndHenry);
    return *c <= kMaxValue + 0.5 && *l <= kMaxValue + 0.5;
}

// Descends over neighbouring settings (the eight around, then steps
// doubling while they help) until none is lower.
ModelBest Descend(double w, Ohms z, int side, int c, int l) {
    double here = SwrOf(w, z, side, c, l);
    for (int moves = 0; moves < 4096; ++moves) {
        int bc = c, bl = l;
        double best = here;
        for (int step = 1; step <= 64; step *= 4)
            for (int dc = -1; dc <= 1; ++dc)
                for (int dl = -1; dl <= 1; ++dl) {
                    const int nc = c + dc * step, nl = l + dl * step;
                    if ((dc == 0 && dl == 0) || nc < 0 || nl < 0 || nc > kMaxValue || nl > kMaxValue) continue;
                    const double v = SwrOf(w, z, side, nc, nl);
                    if (v < best) {
                        best = v;
                        bc = nc;
                        bl = nl;
                    }
                }
        if (bc == c && bl == l) break;
        c = bc;
        l = bl;
        here = best;
    }
    if (c == 0 || l == 0) side = kDeepSideA;
    return ModelBest{DeepSetting{uint8_t(side), uint16_t(c), uint16_t(l)}, here};
}
}  // namespace

Ohms MatchedLoad(double w, const DeepSetting& s) {
    const double bc = w * kNominalCapFarad * s.c, xl = w * kNominalIndHenry * s.l;
    const Ohms source(kSystemOhms, 0);
    // What the antenna port sees looking back: side A the capacitors across
    // the coil fed from 50 ohm, side B the coil after the capacitors across 50 ohm.
    const Ohms back = s.side == kDeepSideA ? 1.0 / (Ohms(0, bc) + 1.0 / (source + Ohms(0, xl)))
                                           : Ohms(0, xl) + 1.0 / (Ohms(0, bc) + 1.0 / source);
    return std::conj(back);
}

double LogSwr(Ohms z, Ohms p) {
    const double q = std::norm(z - p) / (2.0 * z.real() * p.real());
    return std::log1p(q + std::sqrt(q * (q + 2.0)));
}

Ohms PointAround(Ohms p, double d, double angle) {
    // In the disc centred on p the point lies at radius tanh(d/2); back to ohms.
    const Ohms g = std::polar(std::tanh(0.5 * d), angle);
    return (p + g * std::conj(p)) / (1.0 - g);
}

ModelBest ModelOptimum(double w, Ohms z, int side) {
    double c = 0, l = 0;
    if (ExactMatch(w, z, side, &c, &l))
        return Descend(w, z, side, std::clamp(int(std::lround(c)), 0, kMaxValue),
                       std::clamp(int(std::lround(l)), 0, kMaxValue));
    int bc = 0, bl = 0;
    double best = 1e18;
    for (int cv : kCoarse)
        for (int lv : kCoarse) {
            const double v = SwrOf(w, z, side, cv, lv);
            if (v < best) {
                best = v;
                bc = cv;
                bl = lv;
            }
        }
    return Descend(w, z, side, bc, bl);
}

bool ModelMatches(double w, Ohms z) {
    double c = 0, l = 0;
    return ExactMatch(w, z, kDeepSideA, &c, &l) || ExactMatch(w, z, kDeepSideB, &c, &l);
}
