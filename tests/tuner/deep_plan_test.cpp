// The deep search's plan over synthetic readings: what it asks for and where it ends.

#include <gtest/gtest.h>

#include <cmath>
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
    while (DeepNext(w.seen.data(), int(w.seen.size()), &s)) {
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
