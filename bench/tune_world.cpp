/*
 * Simulates what the tuning searches work on: the loads, the networks, and a Reader that turns a
 * tuner setting into the SWR the controller would read. RunComplete and RunDeep choose from the
 * Reader's values alone, then score the chosen setting by its exact SWR on the model. Rounding and
 * jitter can therefore change which setting is picked, but not how it is scored. Each reading
 * advances the Reader's generator, so the order of readings is part of the result.
 */
#include "tune_world.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "amp/amp_state.hpp"

namespace tunequality {
namespace {
using ampemu::AntennaKind;

constexpr uint32_t kSideA = ampemu::kSideABit, kSideB = ampemu::kSideBBit;
// Forward power while tuning: 0.2 W of drive through the amplifier's 13 dB.
constexpr double kTuneFwdW = 0.2 * 19.952623149688797;
constexpr double kRawMax = 9999;
// The reply decoder's calibration when no rows are loaded (single precision).
constexpr float kKfwd = 5.15657894e-06f, kKrefl = 3.32627542e-06f, kKdir = -0.007f;
// Seconds: the search's set-up exchanges and the steps before its first
// reading; each reading (a status reply, the tuner word, and the extra poll
// of a reading of 10 or less); the step that sends the best and the end's pause.
constexpr double kSetUpSeconds = 0.35, kReadingSeconds = 0.057, kEndSeconds = 1.06;

// The SplitMix64 generator. It advances the caller's state by a fixed odd step and mixes a copy of
// it, so a seed of 0 works as well as any other.
uint64_t Next(uint64_t& x) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}
// The top 53 bits fit a double exactly, so the result can be 0 but never reaches 1.
double Uniform(uint64_t& x) { return double(Next(x) >> 11) / double(1ULL << 53); }

QualityLoad Fixed(const char* name, double hz, double r, double x) {
    return QualityLoad{name, ampemu::Load{AntennaKind::kFixed, 0, {r, x}}, hz};
}
QualityLoad Antenna(const char* name, AntennaKind k, double f0, double hz) {
    return QualityLoad{name, ampemu::Load{k, f0, {50, 0}}, hz};
}

// Inverts watts = k * raw * raw: with k = 0.01, 4 W gives 20. The negated test catches NaN along
// with zero and negative power, and the count is capped at kRawMax.
int Raw(double watts, double k) {
    if (!(watts > 0)) return 0;
    return int(std::min(std::round(std::sqrt(watts / k)), kRawMax));
}

// The calling thread's own processor time, so the other workers of JudgeAll don't add to a plan's
// figure. Only differences between two calls are used.
double CpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}
}  // namespace

// The order of the three draws is part of what a seed means; changing it would change every load
// of the table.
std::vector<QualityLoad> DrawnLoads(int count, uint64_t seed) {
    std::vector<QualityLoad> out;
    uint64_t x = seed;
    for (int i = 0; i < count; ++i) {
        // Evenly spread from 1.8 to 30 MHz.
        const double hz = 1.8e6 + Uniform(x) * 28.2e6;
        // Spread evenly in the logarithm from 5 to 2000 ohm, so low values come up as often as
        // high ones: a draw of 0.5 gives 5 * 20 = 100 ohm.
        const double r = 5.0 * std::pow(400.0, Uniform(x));
        const double react = -1500.0 + 3000.0 * Uniform(x);
        out.push_back(QualityLoad{"", ampemu::Load{AntennaKind::kFixed, 0, {r, react}}, std::round(hz)});
    }
    return out;
}

// The order counts: a load's place sets its number for --trace and enters its jitter seeds and its
// spread parts.
std::vector<QualityLoad> NamedLoads() {
    return {
        Fixed("37.8-j941.9", 10037000, 37.8, -941.9),
        Fixed("9.5+j494", 6486000, 9.5, 494),
        Fixed("409-j917", 28100000, 409, -917),
        Fixed("27-j420.7", 5429000, 27, -420.7),
        Antenna("dummy", AntennaKind::kDummy, 0, 14070000),
        Antenna("dipole 14.1", AntennaKind::kDipole, 14.1e6, 14070000),
        Antenna("dipole 14.1", AntennaKind::kDipole, 14.1e6, 7100000),
        Antenna("dipole 14.1", AntennaKind::kDipole, 14.1e6, 28500000),
        Antenna("dipole 7.1", AntennaKind::kDipole, 7.1e6, 10120000),
        Antenna("wire 3.3", AntennaKind::kWire, 3.3e6, 1900000),
        Antenna("wire 3.3", AntennaKind::kWire, 3.3e6, 3600000),
        Antenna("wire 3.3", AntennaKind::kWire, 3.3e6, 7100000),
        Antenna("wire 3.3", AntennaKind::kWire, 3.3e6, 21200000),
        Antenna("vertical 30", AntennaKind::kVertical, 30e6, 14070000),
        Antenna("vertical 30", AntennaKind::kVertical, 30e6, 24900000),
        Antenna("vertical 7", AntennaKind::kVertical, 7e6, 7050000),
        Fixed("5-j300", 7100000, 5, -300),
        Fixed("12.5", 3600000, 12.5, 0),
        Fixed("600", 14200000, 600, 0),
        Fixed("200+j150", 21200000, 200, 150),
        Fixed("25-j50", 28400000, 25, -50),
        Fixed("1200-j800", 1850000, 1200, -800),
        Fixed("8+j40", 18100000, 8, 40),
    };
}

const char* ModelName(Model m) {
    switch (m) {
        case Model::kLossy: return "lossy";
        case Model::kLossless: return "lossless";
        case Model::kSpread: return "spread";
    }
    return "?";
}

ampemu::Network NetworkOf(Model m, int index, uint64_t seed) {
    switch (m) {
        case Model::kLossy: return ampemu::LossyNetwork();
        case Model::kLossless: return ampemu::LosslessNetwork();
        // Each load gets parts of its own: seed 2 and load 3 give 2000006 + 3 = 2000009.
        case Model::kSpread: return ampemu::SpreadNetwork(uint32_t(seed * 1000003u + uint64_t(index)));
    }
    return ampemu::LossyNetwork();
}

// Even with a jitter of 0, when the factor is exactly 1, the generator moves on by one step.
double Reader::Draw() { return 1.0 + jitter_ * (2.0 * Uniform(rng_) - 1.0); }

// Follows a reading the whole way: the reflected share becomes watts, then whole raw counts, then
// watts again in single precision, and last an SWR.
float Reader::Swr(int side, int c, int l) {
    const double share = t_.Share(unsigned(c), unsigned(l), side == kDeepSideB ? kSideB : kSideA);
    const double fwd = kTuneFwdW * Draw(), refl = kTuneFwdW * share * Draw();
    // Uses the emulator's constants, not this file's. The kKdir term is taken off here because the
    // decoding below adds it back.
    const int rawFwd = Raw(fwd, ampemu::kKfwd), rawRefl = Raw(refl - ampemu::kKdir * fwd, ampemu::kKrefl);
    const float pf = kKfwd * float(rawFwd) * float(rawFwd);
    // kKdir is negative, so a small reflected reading could fall below zero; the clamp keeps the
    // square root valid.
    const float pr = std::max(0.0f, kKrefl * float(rawRefl) * float(rawRefl) + kKdir * pf);
    // Rounding and jitter can put the reflected power above the forward, where the SWR formula
    // would turn negative.
    if (pf < pr) return 100;
    const double g = std::sqrt(double(pr) / double(pf));
    if (g == 1.0) return 100;
    // A reflected share of 0.04 gives g = 0.2 and an SWR of 1.2 / 0.8 = 1.5.
    return float(std::min((1 + g) / (1 - g), 100.0));
}

SearchRun RunComplete(const tunebest::LoadedTuner& t, Reader& r) {
    SearchRun run;
    float best = 999;
    int bestSide = 0;
    unsigned bestC = 0, bestL = 0;
    for (int side : {kDeepSideA, kDeepSideB})
        for (unsigned c = 1; c < 512; c *= 2)
            for (unsigned l = 1; l <= 512; l *= 2) {
                // The last l of the loop, 512, masks to 0, so L takes the powers of two up to 256
                // and then 0.
                const float swr = r.Swr(side, int(c), int(l & 511));
                ++run.readings;
                // The strict comparison keeps the first of equal readings.
                if (swr > 0 && swr < best) {
                    best = swr;
                    bestSide = side;
                    bestC = c;
                    bestL = l & 511;
                }
            }
    run.swr = t.Swr(bestC, bestL, bestSide == kDeepSideB ? kSideB : kSideA);
    return run;
}

// Plays the link's part for the plan: DeepNext gets all readings so far and names the next
// setting, until it declines or the limit stops it.
SearchRun RunDeep(const tunebest::LoadedTuner& t, Reader& r, double hz, int limit) {
    SearchRun run;
    std::vector<DeepReading> seen;
    auto memo = std::make_unique<DeepMemo>();
    const DeepTask task{hz, limit};
    DeepSetting s{};
    for (;;) {
        const double t0 = CpuMs();
        const bool more = int(seen.size()) <= limit && DeepNext(task, seen.data(), int(seen.size()), &s, memo.get());
        // Only the plan is timed, including the call that ends it; the simulated reading is left
        // out.
        const double spent = CpuMs() - t0;
        run.cpuMs += spent;
        run.stepCpuMs = std::max(run.stepCpuMs, spent);
        if (!more) break;
        seen.push_back(DeepReading{s, r.Swr(s.side, s.c, s.l)});
    }
    const DeepReading chosen = DeepChosen(seen.data(), int(seen.size()));
    run.evaluations = memo->evaluations;
    run.readings = int(seen.size());
    run.swr = t.Swr(chosen.s.c, chosen.s.l, chosen.s.side == kDeepSideB ? kSideB : kSideA);
    return run;
}

void TraceDeep(const tunebest::LoadedTuner& t, Reader& r, double hz) {
    std::vector<DeepReading> seen;
    auto memo = std::make_unique<DeepMemo>(), look = std::make_unique<DeepMemo>();
    DeepSetting s{};
    while (DeepNext(DeepTask{hz, kDeepMaxReadings}, seen.data(), int(seen.size()), &s, memo.get())) {
        seen.push_back(DeepReading{s, r.Swr(s.side, s.c, s.l)});
        // Uses a second memo, so that looking at the estimates leaves the plan's own memo and its
        // choices untouched.
        const DeepEstimate& e = look->At(hz, seen.data(), int(seen.size()));
        printf("%3zu %c C%3d L%3d read %7.3f true %7.3f |%s", seen.size(), s.side == kDeepSideB ? 'B' : 'A', s.c, s.l,
               seen.back().swr, t.Swr(s.c, s.l, s.side == kDeepSideB ? kSideB : kSideA), e.capped ? " capped" : "");
        for (int i = 0; i < e.count; ++i) printf(" %.1f%+.1fj (%.1f)", e.c[i].z.real(), e.c[i].z.imag(), e.c[i].misfit);
        printf("\n");
    }
    const DeepReading c = DeepChosen(seen.data(), int(seen.size()));
    printf("chosen %c C%d L%d mean %.3f true %.3f; best any %.3f\n", c.s.side == kDeepSideB ? 'B' : 'A', c.s.c, c.s.l,
           c.swr, t.Swr(c.s.c, c.s.l, c.s.side == kDeepSideB ? kSideB : kSideA), tunebest::BestAny(t).swr);
}

// 50 readings give 0.35 + 2.85 + 1.06 = 4.26 s.
double DeepSeconds(int readings) { return kSetUpSeconds + kReadingSeconds * readings + kEndSeconds; }

}  // namespace tunequality
