#include "tuner/deep_plan.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "tuner/deep_estimate.h"

namespace {
constexpr int kMaxValue = 511;
// The model is used only at frequencies a tuner like this one serves.
constexpr double kLowHz = 1e6, kHighHz = 60e6;
// Most jumps in one go, and jumps in a row without a clear gain before the
// refinement takes over; the gain is a share of SWR - 1 left. Rounds of
// jumps and refinement.
constexpr int kMaxJumps = 14, kStallJumps = 3, kRounds = 3;
constexpr double kJumpGain = 0.9;
// A jump to a candidate this close (ln SWR) to a setting measured only
// refines; jumps farther explore.
constexpr double kNearJump = 1.0;
// Readings kept for the last measurements of the best few, and for
// measuring single-bit settings when the model says one of them is better.
constexpr int kAverageReserve = 3, kFallbackReserve = 6;
// A reading lower by less than this share of (SWR^2 - 1) plus a floor is not
// better: the jitter of a reading grows so with the SWR.
constexpr double kNoiseShare = 0.004, kNoiseFloor = 0.002;
// The other side is jumped to or refined as well when its best is within
// this factor of the best in (SWR - 1).
constexpr double kOtherSideFactor = 2.0;
// Best few measured again at the end, and how close to the best they lie.
constexpr int kAveraged = 3;
constexpr double kAverageWithin = 2.0;
// Above this the single-bit settings the model likes best are measured
// (this many) whatever the model says of them.
constexpr double kPoorSwr = 2.0;
constexpr int kPoorReadings = 8;
// A reading this high is the decoder's cap (or an amplifier alarm).
constexpr double kCapSwr = 99.5;
// Rounds of the refinement around one start.
constexpr int kRefineRounds = 12;

DeepSetting Norm(DeepSetting s) {
    if (s.c == 0 || s.l == 0) s.side = kDeepSideA;
    return s;
}

bool Same(const DeepSetting& a, const DeepSetting& b) {
    const DeepSetting x = Norm(a), y = Norm(b);
    return x.side == y.side && x.c == y.c && x.l == y.l;
}

double Threshold(double swr) { return kNoiseShare * (swr * swr - 1.0) + kNoiseFloor; }
bool Better(double a, double b) { return a < b - Threshold(b); }

// The plan's view of the readings while it replays its decisions: the i-th
// reading it asks for is the i-th taken; the first one not taken yet becomes
// the next to measure and stops the replay.
class Replay {
public:
    Replay(const DeepTask& t, const DeepReading* seen, int count, DeepMemo& memo)
        : seen_(seen),
          count_(count),
          memo_(memo),
          hz_(t.hz),
          limit_(std::clamp(t.limit, 0, kDeepMaxReadings)),
          ceiling_(limit_) {}

    // The mean of the readings of s taken so far, and how many there are.
    int Known(const DeepSetting& s, double* mean) const {
        int n = 0;
        double sum = 0;
        for (int i = 0; i < cursor_; ++i)
            if (Same(seen_[i].s, s)) {
                ++n;
                sum += seen_[i].swr;
            }
        if (n > 0) *mean = sum / n;
        return n;
    }
    // One more reading of s; false when the plan stops here.
    bool Measure(const DeepSetting& s, double* swr) {
        if (stop_ || halted_) return false;
        if (cursor_ >= ceiling_) {
            halted_ = true;
            return false;
        }
        if (cursor_ < count_) {
            // Readings of other settings than the plan asked for: not its own search.
            if (!Same(seen_[cursor_].s, s)) {
                stop_ = true;
                return false;
            }
            *swr = seen_[cursor_++].swr;
            return true;
        }
        next_ = Norm(s);
        want_ = stop_ = true;
        return false;
    }
    // The mean of the readings of s, measuring it when it has none.
    bool Probe(const DeepSetting& s, double* swr) {
        if (Known(s, swr) > 0) return true;
        return Measure(s, swr);
    }
    // The lowest mean of one side (0: either), the first measured of equals.
    DeepReading Best(int side = 0) const {
        DeepReading best{{0, 0, 0}, 1e9f};
        for (int i = 0; i < cursor_; ++i) {
            const DeepSetting s = Norm(seen_[i].s);
            if (side != 0 && s.side != side) continue;
            double mean = 0;
            Known(s, &mean);
            if (float(mean) < best.swr) best = DeepReading{s, float(mean)};
        }
        return best;
    }
    const DeepEstimate& Estimate() { return memo_.At(hz_, seen_, cursor_); }
    // The model's best setting of a side for candidate i of the estimate
    // just asked for (no reading taken since).
    const ModelBest& Optimum(int i, int side) { return memo_.Optimum(cursor_, i, side); }
    Ohms MatchedBy(int i) const { return MatchedLoad(w(), seen_[i].s); }
    double w() const { return 2.0 * std::numbers::pi * hz_; }
    bool model() const { return hz_ >= kLowHz && hz_ <= kHighHz; }
    int used() const { return cursor_; }
    int limit() const { return limit_; }
    const DeepReading& at(int i) const { return seen_[i]; }
    // Phases stop at their own ceiling; the next one goes on.
    void Ceiling(int n) {
        ceiling_ = std::min(n, limit_);
        halted_ = false;
    }
    bool done() const { return stop_ || halted_; }
    bool stopped() const { return stop_; }
    bool wanted(DeepSetting* s) const {
        if (want_) *s = next_;
        return want_;
    }

private:
    const DeepReading* seen_;
    int count_;
    DeepMemo& memo_;
    double hz_;
    int limit_, ceiling_;
    int cursor_ = 0;
    bool stop_ = false, halted_ = false, want_ = false;
    DeepSetting next_{};
};

// How far z lies from the nearest setting measured (ln SWR): how new a jump there is.
double Untried(const Replay& r, Ohms z) {
    double near = 1e9;
    for (int i = 0; i < r.used(); ++i) near = std::min(near, LogSwr(z, r.MatchedBy(i)));
    return near;
}

// The model's best settings for candidate i of the estimate just made on
// each side worth measuring: the better side, and the other when it is
// about as good.
int JumpSettings(Replay& r, int i, DeepSetting out[2]) {
    ModelBest a = r.Optimum(i, kDeepSideA), b = r.Optimum(i, kDeepSideB);
    if (b.logSwr < a.logSwr) std::swap(a, b);
    out[0] = a.s;
    const bool other = !Same(a.s, b.s) && std::expm1(b.logSwr) <= kOtherSideFactor * std::expm1(a.logSwr) + 0.05;
    if (other) out[1] = b.s;
    return other ? 2 : 1;
}

bool Fresh(Replay& r, int i) {
    DeepSetting s[2];
    const int n = JumpSettings(r, i, s);
    double mean = 0;
    for (int k = 0; k < n; ++k)
        if (r.Known(s[k], &mean) == 0) return true;
    return false;
}

// A clear gain while jumping: the mismatch left (SWR - 1) falls by a tenth.
bool Gain(double now, double before) { return now - 1.0 < kJumpGain * (before - 1.0); }

// Jumps to the settings that match the candidate loads, the near-best
// candidate farthest from what was measured first, estimating again after
// each; true when a jump was made.
bool Explore(Replay& r) {
    double swr = 0;
    bool jumped = false;
    double best = r.Best().swr;
    int stall = 0;
    for (int jump = 0; jump < kMaxJumps; ++jump) {
        const DeepEstimate e = r.Estimate();
        int pick = -1;
        double far = -1;
        for (int i = 0; i < e.count; ++i) {
            if (!Fresh(r, i)) continue;
            if (e.capped) {
                pick = i;
                break;
            }
            const double d = Untried(r, e.c[i].z);
            if (d > far) {
                far = d;
                pick = i;
            }
        }
        if (pick < 0) return jumped;
        const bool near = Untried(r, e.c[pick].z) < kNearJump;
        DeepSetting s[2];
        const int n = JumpSettings(r, pick, s);
        jumped = true;
        for (int i = 0; i < n; ++i)
            if (!r.Probe(s[i], &swr)) return jumped;
        const double now = r.Best().swr;
        // Jumps far from what was measured are still exploring.
        stall = Gain(now, best) || !near ? 0 : stall + 1;
        best = std::min(best, now);
        if (stall >= kStallJumps) return jumped;
    }
    return jumped;
}

DeepSetting Moved(DeepSetting s, bool capacitor, int by) {
    const int v = std::clamp((capacitor ? s.c : s.l) + by, 0, kMaxValue);
    (capacitor ? s.c : s.l) = uint16_t(v);
    return s;
}

bool Equal(const DeepSetting& a, const DeepSetting& b) { return a.c == b.c && a.l == b.l; }

// Along one part from the centre: one step each way; downhill, steps
// doubling while the readings fall, then halving back to one.
bool LineSearch(Replay& r, DeepSetting& centre, double& f, bool capacitor) {
    for (int dir : {1, -1}) {
        const DeepSetting first = Moved(centre, capacitor, dir);
        if (Equal(first, centre)) continue;
        double v = 0;
        if (!r.Probe(first, &v)) return false;
        if (!Better(v, f)) continue;
        DeepSetting cur = first;
        double fc = v;
        int step = 1;
        for (;;) {
            step *= 2;
            const DeepSetting next = Moved(cur, capacitor, dir * step);
            if (Equal(next, cur)) break;
            if (!r.Probe(next, &v)) break;
            if (!Better(v, fc)) break;
            cur = next;
            fc = v;
        }
        for (step /= 2; step >= 1 && !r.done(); step /= 2)
            for (int d : {dir, -dir}) {
                const DeepSetting next = Moved(cur, capacitor, d * step);
                if (Equal(next, cur) || !r.Probe(next, &v)) continue;
                if (Better(v, fc)) {
                    cur = next;
                    fc = v;
                    break;
                }
            }
        centre = cur;
        f = fc;
        return true;
    }
    return false;
}

// The four diagonal neighbours: the first that is better.
bool Diagonals(Replay& r, DeepSetting& centre, double& f) {
    for (int dc : {1, -1})
        for (int dl : {1, -1}) {
            const DeepSetting next = Moved(Moved(centre, true, dc), false, dl);
            double v = 0;
            if (Equal(next, centre) || !r.Probe(next, &v)) continue;
            if (Better(v, f)) {
                centre = next;
                f = v;
                return true;
            }
        }
    return false;
}

// Compass moves around the centre until none is better.
void Compass(Replay& r, DeepSetting& centre, double& f) {
    for (int round = 0; round < kRefineRounds && !r.done(); ++round) {
        bool moved = LineSearch(r, centre, f, true);
        moved = LineSearch(r, centre, f, false) || moved;
        if (!moved) moved = Diagonals(r, centre, f);
        if (!moved) return;
    }
}

// Along the valley: the part next to the load one step on (side A the
// capacitors, side B the coils), the other part where the model moves its
// best (kept at the offset the readings showed here), then searched along;
// on while that is better.
bool ValleyStep(Replay& r, DeepSetting& centre, double& f) {
    if (!r.model()) return false;
    const DeepEstimate& e = r.Estimate();
    if (e.count == 0) return false;
    const Ohms z = e.c[0].z;
    const double loss = e.c[0].loss;
    const bool a = centre.side == kDeepSideA;
    const int outer = a ? centre.c : centre.l, inner = a ? centre.l : centre.c;
    const double offset = inner - ModelInner(r.w(), z, loss, centre.side, outer);
    bool moved = false;
    for (int dir : {1, -1}) {
        for (int o = outer + dir; o >= 0 && o <= kMaxValue && !r.done(); o += dir) {
            const int guess =
                std::clamp(int(std::lround(ModelInner(r.w(), z, loss, centre.side, o) + offset)), 0, kMaxValue);
            DeepSetting t = centre;
            (a ? t.c : t.l) = uint16_t(o);
            (a ? t.l : t.c) = uint16_t(guess);
            double ft = 0;
            if (!r.Probe(t, &ft)) return moved;
            LineSearch(r, t, ft, !a);
            if (!Better(ft, f)) break;
            centre = t;
            f = ft;
            moved = true;
        }
        if (moved) return true;
    }
    return false;
}

void RefineFrom(Replay& r, DeepSetting centre) {
    double f = 0;
    // Around a reading at the cap every neighbour reads the same.
    if (!r.Probe(centre, &f) || f >= kCapSwr) return;
    do Compass(r, centre, f);
    while (!r.done() && ValleyStep(r, centre, f));
}

int OtherSide(int side) { return side == kDeepSideA ? kDeepSideB : kDeepSideA; }

// Around the best on its side; on the other side too when the best has no
// capacitor or no coil (it is a setting of both sides), or when the other
// side's best comes close.
void Refine(Replay& r) {
    const DeepReading best = r.Best();
    if (best.s.side == 0) return;
    RefineFrom(r, best.s);
    if (r.done()) return;
    if (best.s.c == 0 || best.s.l == 0) {
        RefineFrom(r, DeepSetting{uint8_t(kDeepSideB), best.s.c, best.s.l});
        return;
    }
    const DeepReading other = r.Best(OtherSide(best.s.side));
    if (other.s.side != 0 && other.swr - 1.0 <= kOtherSideFactor * (best.swr - 1.0)) RefineFrom(r, other.s);
}

struct Ranked {
    double logSwr;
    DeepSetting s;
};

// The single-bit settings (those of the complete search), in its order.
int SingleBits(Ranked out[180]) {
    int n = 0;
    for (int side : {kDeepSideA, kDeepSideB})
        for (int c = 1; c < 512; c *= 2)
            for (int l = 1; l <= 512; l *= 2)
                out[n++] = Ranked{0, DeepSetting{uint8_t(side), uint16_t(c), uint16_t(l & kMaxValue)}};
    return n;
}

// When the model says single-bit settings beat the best measured, those are
// measured in the order it ranks them (and some of them whatever it says
// when the best is poor or nothing was fitted); a better one is refined.
void Fallback(Replay& r) {
    Ranked bits[180];
    int n = SingleBits(bits);
    const DeepReading before = r.Best();
    if (r.model()) {
        const DeepEstimate& e = r.Estimate();
        if (e.count == 0) return;
        for (int i = 0; i < n; ++i) bits[i].logSwr = LogSwrThrough(r.w(), e.c[0].z, e.c[0].loss, bits[i].s);
        std::stable_sort(bits, bits + n, [](const Ranked& a, const Ranked& b) { return a.logSwr < b.logSwr; });
        int better = 0;
        while (better < n && std::exp(bits[better].logSwr) < before.swr) ++better;
        n = e.capped || before.swr > kPoorSwr ? std::max(better, kPoorReadings) : better;
    }
    double swr = 0;
    for (int i = 0; i < n && !r.done(); ++i) r.Probe(bits[i].s, &swr);
    const DeepReading after = r.Best();
    if (Better(after.swr, before.swr)) RefineFrom(r, after.s);
}

// The best few measured once more: the lowest mean wins.
void Average(Replay& r) {
    DeepReading top[kAveraged];
    int n = 0;
    const DeepReading best = r.Best();
    if (best.s.side == 0) return;
    // Distinct settings by mean, the first measured of equals first.
    for (int i = 0; i < r.used(); ++i) {
        const DeepSetting s = Norm(r.at(i).s);
        double mean = 0;
        r.Known(s, &mean);
        if (mean > best.swr + kAverageWithin * Threshold(best.swr)) continue;
        bool dup = false;
        for (int j = 0; j < n && !dup; ++j) dup = Same(top[j].s, s);
        if (!dup)
            KeepLowest(top, n, kAveraged, DeepReading{s, float(mean)},
                       [](const DeepReading& a, const DeepReading& b) { return a.swr < b.swr; });
    }
    for (int i = 0; i < n; ++i) {
        double mean = 0, swr = 0;
        if (r.Known(top[i].s, &mean) < 2 && !r.Measure(top[i].s, &swr)) return;
    }
}

void Plan(Replay& r) {
    r.Ceiling(r.limit() - kAverageReserve - kFallbackReserve);
    if (r.model()) {
        double swr = 0;
        if (!r.Probe(DeepSetting{kDeepSideA, 0, 0}, &swr)) return;
        // Jumps and refinement until the estimate has nothing new to jump to.
        for (int round = 0; round < kRounds && (round == 0 || Explore(r)); ++round) {
            if (round == 0) Explore(r);
            if (r.done()) break;
            Refine(r);
            if (r.done()) break;
        }
        if (r.stopped()) return;
        r.Ceiling(r.limit() - kAverageReserve);
        Fallback(r);
    } else {
        // No frequency to model: the single-bit settings in the complete
        // search's order as far as the limit lets, the best refined.
        Fallback(r);
        if (r.stopped()) return;
        r.Ceiling(r.limit() - kAverageReserve);
        Refine(r);
    }
    if (r.stopped()) return;
    r.Ceiling(r.limit());
    Average(r);
}
}  // namespace

bool DeepNext(const DeepTask& task, const DeepReading* seen, int count, DeepSetting* next, DeepMemo* memo) {
    std::unique_ptr<DeepMemo> own;
    if (memo == nullptr) {
        own = std::make_unique<DeepMemo>();
        memo = own.get();
    }
    Replay r(task, seen, count, *memo);
    Plan(r);
    return r.wanted(next);
}

DeepReading DeepChosen(const DeepReading* seen, int count) {
    DeepReading best{{0, 0, 0}, 1e9f};
    for (int i = 0; i < count; ++i) {
        double sum = 0;
        int n = 0;
        for (int j = 0; j < count; ++j)
            if (Same(seen[j].s, seen[i].s)) {
                sum += seen[j].swr;
                ++n;
            }
        const float mean = float(sum / n);
        if (mean < best.swr) best = DeepReading{Norm(seen[i].s), mean};
    }
    return best;
}
