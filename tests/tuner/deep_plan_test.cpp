// The deep search's plan over synthetic readings: what it asks for and where it ends.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <functional>
#include <vector>

#include "tuner/deep_plan.h"

namespace {
using Landscape = std::function<float(const DeepSetting&)>;

struct Walk {
    std::vector<DeepReading> seen;
    DeepReading best{{}, 1e9f};
};

// Runs the plan to its end, answering each setting from the landscape.
Walk RunPlan(const Landscape& swr) {
    Walk w;
    DeepSetting s{};
    while (DeepNext(DeepTask{14e6, kDeepMaxReadings}, w.seen.data(), int(w.seen.size()), &s, nullptr)) {
        const DeepReading r{s, swr(s)};
        w.seen.push_back(r);
        if (r.swr < w.best.swr) w.best = r;
        if (w.seen.size() > size_t(kDeepMaxReadings)) break;
    }
    return w;
}

// A narrow valley on side B around (C 113, L 142), sharp in L as a series
// element is, broad in C: the shape of a low-resistance, strongly capacitive load.
float ValleyB(const DeepSetting& s) {
    if (s.side != kDeepSideB || s.c == 0 || s.l == 0) return 30.0f;
    const float dl = float(s.l - 142), dc = float(s.c - 113);
    return std::min(1.05f + 0.02f * dl * dl + 0.0004f * dc * dc, 100.0f);
}

// Readings that jump: a fixed pseudo-random SWR per setting.
float Noise(const DeepSetting& s) {
    const unsigned h = (unsigned(s.c) * 2654435761u) ^ (unsigned(s.l) * 40503u) ^ (unsigned(s.side) << 20);
    return 1.5f + float(h % 1000) / 100.0f;
}

// An L-network of binary-weighted parts (10 pF and 0.05 uH steps, inductor
// Q 150) in front of a fixed load: the SWR each setting gives.
struct Network {
    std::complex<double> load;
    double hz;

    float operator()(const DeepSetting& s) const {
        using Z = std::complex<double>;
        const double w = 2 * M_PI * hz, henry = s.l * 0.05e-6, farad = s.c * 10e-12;
        const Z zl(w * henry / 150, w * henry);
        Z z = zl + load;
        if (farad > 0) {
            const Z zc(0, -1 / (w * farad));
            z = s.side == kDeepSideA ? zl + load * zc / (load + zc) : zc * (zl + load) / (zc + zl + load);
        }
        const double g = std::abs((z - 50.0) / (z + 50.0));
        return g >= 1 ? 100.0f : float(std::min((1 + g) / (1 - g), 100.0));
    }
    float Best() const {
        float best = 1e9f;
        for (int side : {kDeepSideA, kDeepSideB})
            for (int c = 0; c < 512; ++c)
                for (int l = 0; l < 512; ++l)
                    best = std::min(best, (*this)(DeepSetting{uint8_t(side), uint16_t(c), uint16_t(l)}));
        return best;
    }
};

// Loads whose match lies far from every coarse point: the plan still gets
// within 0.05 of the network's best, and ends by itself before its limit.
TEST(DeepPlan, HardLoadsMatchBeforeTheLimit) {
    const struct {
        const char* what;
        Network net;
    } cases[] = {
        {"short dipole, 9-j989 at 7.1 MHz", {{9.3, -988.9}, 7.1e6}},
        {"5-j300 at 7.1 MHz", {{5, -300}, 7.1e6}},
        {"wire past its quarter wave, 67+j71 at 3.6 MHz", {{66.8, 71.1}, 3.6e6}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const Walk w = RunPlan(k.net);
        EXPECT_LE(w.best.swr, k.net.Best() + 0.05f);
        EXPECT_LT(w.seen.size(), size_t(kDeepMaxReadings));
    }
}

TEST(DeepPlan, FindsTheBottomOfANarrowValley) {
    const Walk w = RunPlan(ValleyB);
    ASSERT_FALSE(w.seen.empty());
    EXPECT_EQ(w.best.s.side, kDeepSideB);
    EXPECT_EQ(w.best.s.l, 142);
    EXPECT_NEAR(w.best.s.c, 113, 10) << "within a hair of the best reading";
    EXPECT_LT(w.best.swr, 1.06f);
}

// Whatever the readings, every setting is a valid one, none is measured
// twice, and the plan ends within its count.
TEST(DeepPlan, AnyReadingsGiveValidSettingsAndAnEnd) {
    struct Case {
        const char* what;
        Landscape swr;
    } const cases[] = {
        {"valley", ValleyB},
        {"noise", Noise},
        {"unmatchable", [](const DeepSetting& s) { return 8.0f + float(s.c % 7) + float(s.l % 5); }},
        {"flat", [](const DeepSetting&) { return 2.0f; }},
        {"alarm on every step", [](const DeepSetting&) { return 100.0f; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const Walk w = RunPlan(k.swr);
        EXPECT_LE(w.seen.size(), size_t(kDeepMaxReadings));
        EXPECT_GE(w.seen.size(), 25u) << "at least the sweep of one side";
        for (size_t i = 0; i < w.seen.size(); ++i) {
            const DeepSetting& s = w.seen[i].s;
            ASSERT_TRUE(s.side == kDeepSideA || s.side == kDeepSideB) << i;
            ASSERT_LE(s.c, 511) << i;
            ASSERT_LE(s.l, 511) << i;
            // Without capacitors or inductors both sides are one setting: asked as side A.
            if (s.c == 0 || s.l == 0) {
                ASSERT_EQ(s.side, kDeepSideA) << i;
            }
            for (size_t j = 0; j < i; ++j) {
                const DeepSetting& t = w.seen[j].s;
                ASSERT_FALSE(t.side == s.side && t.c == s.c && t.l == s.l) << "measured twice: " << i << " " << j;
            }
        }
    }
}
}  // namespace
