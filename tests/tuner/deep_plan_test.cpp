// The deep search's plan as a pure function over readings: what it asks for,
// where it ends, on networks of the test's own that it was not tuned on.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <vector>

#include "tuner/deep_estimate.h"
#include "tuner/l_network.h"

namespace {
using Z = std::complex<double>;
using testnet::Network;
using Landscape = std::function<float(const DeepSetting&)>;

struct Walk {
    std::vector<DeepReading> seen;
    DeepReading chosen{};
};

// Runs the plan to its end, answering each setting from the landscape.
Walk RunPlan(const Landscape& swr, double hz = 14.07e6, int limit = kDeepMaxReadings, DeepMemo* memo = nullptr) {
    std::unique_ptr<DeepMemo> own;
    if (memo == nullptr) {
        own = std::make_unique<DeepMemo>();
        memo = own.get();
    }
    Walk w;
    DeepSetting s{};
    while (DeepNext(DeepTask{hz, limit}, w.seen.data(), int(w.seen.size()), &s, memo)) {
        w.seen.push_back(DeepReading{s, swr(s)});
        if (w.seen.size() > size_t(limit)) break;
    }
    w.chosen = DeepChosen(w.seen.data(), int(w.seen.size()));
    return w;
}

bool SameSetting(const DeepSetting& a, const DeepSetting& b) { return a.side == b.side && a.c == b.c && a.l == b.l; }

// Valid words, a setting measured twice only in the last readings (the best
// few measured again), the end within the limit.
void ExpectWellFormed(const Walk& w, int limit) {
    ASSERT_LE(w.seen.size(), size_t(limit));
    ASSERT_FALSE(w.seen.empty());
    int repeats = 0;
    for (size_t i = 0; i < w.seen.size(); ++i) {
        const DeepSetting& s = w.seen[i].s;
        ASSERT_TRUE(s.side == kDeepSideA || s.side == kDeepSideB) << i;
        ASSERT_LE(s.c, 511) << i;
        ASSERT_LE(s.l, 511) << i;
        // Without capacitors or coils both sides are one setting: asked as side A.
        if (s.c == 0 || s.l == 0) {
            ASSERT_EQ(s.side, kDeepSideA) << i;
        }
        for (size_t j = 0; j < i; ++j)
            if (SameSetting(w.seen[j].s, s)) {
                ++repeats;
                EXPECT_GE(i + 3, w.seen.size()) << "measured again before the end: " << j << " and " << i;
            }
    }
    EXPECT_LE(repeats, 3);
}

// Loads whose readings are at the cap nearly everywhere, whose best lies
// beyond a plateau at the cap, or whose better side reads worse on coarse
// settings: within 0.05 of the network's best, with lossless coils and with
// lossy ones, noise-free and with jitter of 2 % on each power reading.
TEST(DeepPlan, MatchesHardLoadsOnNetworksOfOtherMakes) {
    const struct {
        const char* what;
        Z load;
        double hz;
    } loads[] = {
        {"capped plane, 37.8-j941.9 at 10.037 MHz", {37.8, -941.9}, 10.037e6},
        {"capped plane, 9.5+j494 at 6.486 MHz", {9.5, 494}, 6.486e6},
        {"plateau at the cap, 409-j917 at 28.1 MHz", {409, -917}, 28.1e6},
        {"wrong side on coarse settings, 27-j420.7 at 5.429 MHz", {27, -420.7}, 5.429e6},
    };
    for (const auto& k : loads)
        for (double q : {0.0, 80.0})
            for (double jitter : {0.0, 0.02}) {
                SCOPED_TRACE(::testing::Message() << k.what << ", coil Q " << q << ", jitter " << jitter);
                const Network net{k.load, k.hz, q, jitter};
                const Walk w = RunPlan(net, k.hz);
                ExpectWellFormed(w, kDeepMaxReadings);
                EXPECT_LE(net.Swr(w.chosen.s), net.Best() + 0.05);
            }
}

// With jitter the readings of one setting differ: the plan ends on the lowest
// mean, having measured its best few again, and the mean is what it reports.
TEST(DeepPlan, NoisyValleyEndsOnTheLowestMean) {
    const Network net{{12.5, 0}, 3.6e6, 0, 0.02};
    const Walk w = RunPlan(net, 3.6e6);
    ExpectWellFormed(w, kDeepMaxReadings);
    double sum = 0;
    int n = 0;
    for (const DeepReading& r : w.seen)
        if (SameSetting(r.s, w.chosen.s)) {
            sum += r.swr;
            ++n;
        }
    EXPECT_GE(n, 2) << "the chosen setting was measured again";
    EXPECT_FLOAT_EQ(w.chosen.swr, float(sum / n));
    EXPECT_LE(net.Swr(w.chosen.s), net.Best() + 0.05);
}

// Whatever the readings, every setting is a valid one and the plan ends
// within its limit, a small one included.
TEST(DeepPlan, AnyReadingsGiveValidSettingsAndAnEnd) {
    struct Case {
        const char* what;
        Landscape swr;
    } const cases[] = {
        {"noise",
         [](const DeepSetting& s) {
             const unsigned h = (unsigned(s.c) * 2654435761u) ^ (unsigned(s.l) * 40503u) ^ (unsigned(s.side) << 20);
             return 1.5f + float(h % 1000) / 100.0f;
         }},
        {"unmatchable", [](const DeepSetting& s) { return 8.0f + float(s.c % 7) + float(s.l % 5); }},
        {"flat", [](const DeepSetting&) { return 2.0f; }},
        {"alarm on every step", [](const DeepSetting&) { return 100.0f; }},
        {"a load beyond the parts' reach", Network{{3, -3000}, 1.9e6}},
    };
    for (const Case& k : cases)
        for (int limit : {kDeepMaxReadings, 30}) {
            SCOPED_TRACE(::testing::Message() << k.what << ", limit " << limit);
            ExpectWellFormed(RunPlan(k.swr, 14.07e6, limit), limit);
        }
    SCOPED_TRACE("no frequency to model");
    ExpectWellFormed(RunPlan(Network{{200, 150}, 21.2e6}, 0), kDeepMaxReadings);
}

// The same readings give the same plan, with the kept work or without it,
// and a memo that served another search starts afresh; readings of other
// settings than the plan asked for end it.
TEST(DeepPlan, IsAPureFunctionOfTheReadings) {
    const Network net{{600, 0}, 14.2e6, 120};
    DeepMemo memo;
    RunPlan(Network{{25, -50}, 28.4e6}, 28.4e6, kDeepMaxReadings, &memo);
    const Walk kept = RunPlan(net, 14.2e6, kDeepMaxReadings, &memo);
    ASSERT_GT(kept.seen.size(), 3u);
    for (size_t n = 0; n < kept.seen.size(); ++n) {
        DeepSetting s{};
        ASSERT_TRUE(DeepNext(DeepTask{14.2e6, kDeepMaxReadings}, kept.seen.data(), int(n), &s, nullptr)) << n;
        ASSERT_TRUE(SameSetting(s, kept.seen[n].s)) << n;
    }
    std::vector<DeepReading> foreign = kept.seen;
    foreign[1].s = DeepSetting{kDeepSideB, 3, 7};
    DeepSetting s{};
    EXPECT_FALSE(DeepNext(DeepTask{14.2e6, kDeepMaxReadings}, foreign.data(), int(foreign.size()), &s, nullptr));
}
}  // namespace
