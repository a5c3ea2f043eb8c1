#pragma once
// An L-network of the tests' own, written from the circuit: the SWR each
// setting gives a fixed load, as the reply decoder would report it.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>

#include "tuner/deep_plan.h"

namespace testnet {
using Z = std::complex<double>;

// An L-network of binary-weighted parts (10 pF and 0.05 uH steps) in front
// of a fixed load, its coils of quality q (0: lossless); the SWR the reply
// decoder would report, capped at 100, optionally with the forward and
// reflected power each off by up to `jitter` (a fixed sequence).
struct Network {
    Z load;
    double hz;
    double q = 0;
    double jitter = 0;
    mutable uint64_t noise = 88172645463325252ull;

    double Share(const DeepSetting& s) const {
        const double w = 2 * M_PI * hz, xl = w * s.l * 0.05e-6, bc = w * s.c * 10e-12;
        const Z coil(q > 0 ? xl / q : 0, xl);
        Z z = coil + load;
        if (s.c > 0) {
            const Z shunt(0, bc);
            z = s.side == kDeepSideA ? coil + 1.0 / (shunt + 1.0 / load) : 1.0 / (shunt + 1.0 / (coil + load));
        }
        return std::norm((z - 50.0) / (z + 50.0));
    }
    double Draw() const {
        noise ^= noise << 13;
        noise ^= noise >> 7;
        noise ^= noise << 17;
        return 1.0 + jitter * (2.0 * double(noise >> 11) / double(1ull << 53) - 1.0);
    }
    float operator()(const DeepSetting& s) const {
        const double fwd = Draw(), refl = Share(s) * Draw();
        if (refl >= fwd) return 100.0f;
        const double g = std::sqrt(refl / fwd);
        return float(std::min((1 + g) / (1 - g), 100.0));
    }
    // The true SWR of a setting, and the lowest over every setting.
    double Swr(const DeepSetting& s) const {
        const double g = std::sqrt(Share(s));
        return g >= 1 ? 1e9 : (1 + g) / (1 - g);
    }
    double Best() const {
        double best = 1e9;
        for (int side : {kDeepSideA, kDeepSideB})
            for (int c = 0; c < 512; ++c)
                for (int l = 0; l < 512; ++l)
                    best = std::min(best, Swr(DeepSetting{uint8_t(side), uint16_t(c), uint16_t(l)}));
        return best;
    }
};

}  // namespace testnet
