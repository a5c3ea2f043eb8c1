#include "tuner/deep_model.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr int kMaxValue = 511;
// 1 / z without the library's care for infinities (none arise here).
Ohms Inv(Ohms z) { return std::conj(z) / std::norm(z); }

// cosh(ln SWR) - 1 of load z through a setting: rises with the SWR.
double MismatchOf(double w, Ohms z, double loss, int side, int c, int l) {
    return MismatchThrough(w, z, loss, DeepSetting{uint8_t(side), uint16_t(c), uint16_t(l)});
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

}  // namespace

Ohms MatchedLoad(double w, const DeepSetting& s) {
    const double bc = w * kNominalCapFarad * s.c, xl = w * kNominalIndHenry * s.l;
    // What the antenna port sees looking back: side A the capacitors across
    // the coil fed from 50 ohm, side B the coil after the capacitors across 50 ohm.
    const Ohms back = s.side == kDeepSideA ? Inv(Ohms(0, bc) + Inv(Ohms(kSystemOhms, xl)))
                                           : Ohms(0, xl) + Inv(Ohms(1.0 / kSystemOhms, bc));
    return std::conj(back);
}

double Mismatch(Ohms z, Ohms p) { return std::norm(z - p) / (2.0 * z.real() * p.real()); }

double MismatchThrough(double w, Ohms z, double loss, const DeepSetting& s) {
    if (loss <= 0) return Mismatch(z, MatchedLoad(w, s));
    const double bc = w * kNominalCapFarad * s.c, xl = w * kNominalIndHenry * s.l;
    const Ohms coil(loss * xl, xl);
    const Ohms in =
        s.side == kDeepSideA || s.c == 0 ? coil + Inv(Ohms(0, bc) + Inv(z)) : Inv(Ohms(0, bc) + Inv(z + coil));
    return Mismatch(in, Ohms(kSystemOhms, 0));
}

double LogSwrThrough(double w, Ohms z, double loss, const DeepSetting& s) {
    const double q = MismatchThrough(w, z, loss, s);
    return std::log1p(q + std::sqrt(q * (q + 2.0)));
}

double LogSwr(Ohms z, Ohms p) {
    const double q = Mismatch(z, p);
    return std::log1p(q + std::sqrt(q * (q + 2.0)));
}

Ohms PointAround(Ohms p, double d, double angle) {
    // In the disc centred on p the point lies at radius tanh(d/2); back to ohms.
    const Ohms g = std::polar(std::tanh(0.5 * d), angle);
    return (p + g * std::conj(p)) / (1.0 - g);
}

double ModelInner(double w, Ohms z, double loss, int side, int outer) {
    const double stepL = w * kNominalIndHenry, stepC = w * kNominalCapFarad;
    return side == kDeepSideA ? -Inv(Inv(z) + Ohms(0, stepC * outer)).imag() / stepL
                              : -Inv(z + Ohms(loss, 1.0) * (stepL * outer)).imag() / stepC;
}

ModelBest ModelOptimum(double w, Ohms z, double loss, int side) {
    // For each value of the part next to the load, the part at the amplifier
    // that cancels the reactance (side A) or susceptance (side B) left is the
    // best: the rounding either way of it.
    ModelBest best;
    double low = 1e300;
    for (int outer = 0; outer <= kMaxValue; ++outer) {
        const double inner = ModelInner(w, z, loss, side, outer);
        const int first = int(std::clamp(std::floor(inner), 0.0, double(kMaxValue)));
        for (int v : {first, std::min(first + 1, kMaxValue)}) {
            const int c = side == kDeepSideA ? outer : v, l = side == kDeepSideA ? v : outer;
            const double q = MismatchOf(w, z, loss, c == 0 || l == 0 ? kDeepSideA : side, c, l);
            if (q < low) {
                low = q;
                best.s = DeepSetting{uint8_t(c == 0 || l == 0 ? kDeepSideA : side), uint16_t(c), uint16_t(l)};
            }
        }
    }
    best.logSwr = std::log1p(low + std::sqrt(low * (low + 2.0)));
    return best;
}

bool ModelReaches(double w, Ohms z, double swr) {
    double c = 0, l = 0;
    if (ExactMatch(w, z, kDeepSideA, &c, &l) || ExactMatch(w, z, kDeepSideB, &c, &l)) return true;
    // Beyond the parts' range: the best lies at an end of one part; a
    // coarse scan of the other finds whether it comes below swr.
    const double limit = std::cosh(std::log(swr)) - 1.0;
    for (int side : {kDeepSideA, kDeepSideB})
        for (int outer = 0; outer <= kMaxValue;
             outer = outer == kMaxValue ? kMaxValue + 1 : std::min(outer + 8, kMaxValue)) {
            const int inner = int(std::clamp(std::lround(ModelInner(w, z, 0, side, outer)), 0L, long(kMaxValue)));
            const int cv = side == kDeepSideA ? outer : inner, lv = side == kDeepSideA ? inner : outer;
            if (MismatchOf(w, z, 0, cv == 0 || lv == 0 ? kDeepSideA : side, cv, lv) < limit) return true;
        }
    return false;
}
