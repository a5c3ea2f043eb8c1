#include "tuner/deep_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {
constexpr int kMaxValue = 511;
// The coarse sweep: roughly a factor of five apart, from none to all parts.
constexpr int kSweep[] = {0, 5, 25, 125, 511};
// The other side is refined too when its coarse best is within this factor.
constexpr float kOtherSideFactor = 1.5f;
// A refined side this close to a perfect match ends the search.
constexpr float kGoodEnough = 1.04f;
// Golden-section split, as a share of the bracket.
constexpr float kGoldenLow = 0.382f;
constexpr float kGoldenHigh = 0.618f;
// A reading the plan has not taken yet: worse than any real one.
constexpr float kUnknown = 1e9f;
// Best inner values remembered per side, as warm starts for the next outer value.
constexpr int kMaxInnerMemo = 64;
// The first probe around a sweep point lies this share of its value away.
constexpr int kFirstStepShare = 12;
// Readings closer than this share of their mismatch (SWR - 1) count as equal.
constexpr float kFlat = 0.05f;

struct Best {
    float swr = kUnknown;
    int c = 0, l = 0;
};

// Answers readings from the list measured so far; the first setting asked for
// that is not in it becomes the next one to measure, and from then on every
// answer is unknown so that the replay unwinds without deciding anything.
class Replay {
public:
    Replay(const DeepReading* seen, int count) : seen_(seen), count_(count) {}

    float Read(int side, int c, int l) {
        if (missing_) return kUnknown;
        // Without capacitors or without inductors the side relay changes
        // nothing: one setting.
        if (c == 0 || l == 0) side = kDeepSideA;
        for (int i = 0; i < count_; ++i) {
            const DeepSetting& s = seen_[i].s;
            if (s.side == side && s.c == c && s.l == l) return seen_[i].swr;
        }
        missing_ = true;
        want_ = DeepSetting{uint8_t(side), uint16_t(c), uint16_t(l)};
        return kUnknown;
    }
    bool missing() const { return missing_; }
    const DeepSetting& want() const { return want_; }

private:
    const DeepReading* seen_;
    int count_;
    bool missing_ = false;
    DeepSetting want_{};
};

// The lowest reading from lo to hi, one by one.
template <class F>
int ScanMin(Replay& r, const F& f, int lo, int hi) {
    int best = lo;
    for (int x = lo + 1; x <= hi && !r.missing(); ++x)
        if (f(x) < f(best)) best = x;
    return best;
}

// Where the two lines of a V through three readings meet, the steeper
// slope taken for both sides (near a match the reflection grows about
// linearly with the distance from the best value); `m` is the lowest one.
int VertexOfV(int lo, float flo, int m, float fm, int hi, float fhi) {
    const float k = std::max((flo - fm) / float(m - lo), (fhi - fm) / float(hi - m));
    if (!(k > 0.0f)) return -1;
    return int(std::lround(0.5f * float(lo + hi) + (flo - fhi) / (2.0f * k)));
}

// One side's SWR as a function of one value, the other held by the caller:
// the minimum between lo and hi (both measured). Each new point is the
// vertex of the V through the bracket and its best point, or the golden
// section of the larger part when the vertex would not narrow the bracket.
template <class F>
int GoldenMin(Replay& r, const F& f, int lo, int hi) {
    if (hi - lo <= 2) return ScanMin(r, f, lo, hi);
    int m = lo + int(float(hi - lo) * kGoldenLow + 0.5f);
    bool golden = false;
    while (hi - lo > 2 && !r.missing()) {
        const int width = hi - lo;
        int x = golden ? -1 : VertexOfV(lo, f(lo), m, f(m), hi, f(hi));
        if (x <= lo || x >= hi || x == m) {
            const bool lower = m - lo > hi - m;
            x = lower ? m - int(float(m - lo) * kGoldenLow + 0.5f) : m + int(float(hi - m) * kGoldenLow + 0.5f);
            if (x == m) x = lower ? m - 1 : m + 1;
        }
        const float fx = f(x), fm = f(m);
        if (r.missing()) break;
        const int left = std::min(x, m), right = std::max(x, m);
        // Two readings that barely differ (the precision asked for shrinks
        // with the mismatch left, SWR - 1) hold the minimum between them.
        if (std::fabs(fx - fm) <= kFlat * (std::min(fx, fm) - 1.0f)) {
            lo = left;
            hi = right;
            m = lo + int(float(hi - lo) * kGoldenLow + 0.5f);
            continue;
        }
        if (fx < fm) {
            (x < m ? hi : lo) = m;
            m = x;
        } else {
            (x < m ? lo : hi) = x;
        }
        // A vertex that cut little of the bracket: the next point by golden section.
        golden = !golden && hi - lo > width * 7 / 10;
    }
    return ScanMin(r, f, lo, hi);
}

// Minimum of a unimodal function of 0..511 near `guess`: probe `step` away on
// either side for the downhill direction, double the step until the readings
// rise again, then narrow the bracket (GoldenMin).
template <class F>
int BracketMin(Replay& r, const F& f, int guess, int step) {
    const float here = f(guess);
    const int up = std::min(guess + step, kMaxValue), down = std::max(guess - step, 0);
    int dir = 0;
    if (up != guess && f(up) < here)
        dir = 1;
    else if (down != guess && f(down) < here)
        dir = -1;
    if (r.missing()) return guess;
    if (dir == 0) return step > 1 ? GoldenMin(r, f, down, up) : guess;
    int prev = guess, cur = dir > 0 ? up : down;
    while (!r.missing()) {
        step *= 2;
        const int next = std::clamp(cur + dir * step, 0, kMaxValue);
        if (next == cur) break;
        if (f(next) >= f(cur)) return GoldenMin(r, f, std::min(prev, next), std::max(prev, next));
        prev = cur;
        cur = next;
    }
    return cur;
}

// The first probe around a sweep point: a share of its value, as the sweep's
// points lie a factor apart.
int FirstStep(int v) { return std::max(1, v / kFirstStepShare); }

// Refines one side from a starting setting. Side A: the outer value is C and
// the inner one L; side B the other way round.
class SideSearch {
public:
    SideSearch(Replay& r, int side, int firstInner) : r_(r), side_(side), first_(firstInner) {}

    Best Run(int firstOuter) {
        const bool a = side_ == kDeepSideA;
        const int outer = BracketMin(r_, [this](int o) { return Outer(o); }, firstOuter, FirstStep(firstOuter));
        Best b;
        if (r_.missing()) return b;
        const int inner = InnerAt(outer, outer);
        b.c = a ? outer : inner;
        b.l = a ? inner : outer;
        b.swr = r_.Read(side_, b.c, b.l);
        return b;
    }

private:
    float Read(int outer, int inner) {
        return side_ == kDeepSideA ? r_.Read(side_, outer, inner) : r_.Read(side_, inner, outer);
    }
    // Best reading over the inner value at this outer value, started from the
    // best inner value of the nearest outer value searched already.
    float Outer(int outer) {
        const auto f = [this, outer](int in) { return Read(outer, in); };
        const int inner = n_ == 0 ? BracketMin(r_, f, first_, FirstStep(first_)) : BracketMin(r_, f, Predict(outer), 1);
        if (r_.missing()) return kUnknown;
        Remember(outer, inner);
        return Read(outer, inner);
    }
    int InnerAt(int outer, int exact) const {
        int best = first_, dist = 1 << 20;
        for (int i = 0; i < n_; ++i) {
            const int d = std::abs(memo_[i][0] - outer);
            if (exact >= 0 && d == 0) return memo_[i][1];
            if (d < dist) {
                dist = d;
                best = memo_[i][1];
            }
        }
        return best;
    }
    // The valley's inner value at this outer value: between the nearest outer
    // values searched already on either side, on the line through them (the
    // valley bends slowly); beyond them, the nearest one's.
    int Predict(int outer) const {
        int below = -1, above = -1;
        for (int i = 0; i < n_; ++i) {
            const int o = memo_[i][0];
            if (o <= outer && (below < 0 || o > memo_[below][0])) below = i;
            if (o >= outer && (above < 0 || o < memo_[above][0])) above = i;
        }
        if (below < 0 || above < 0 || memo_[below][0] == memo_[above][0]) return InnerAt(outer, -1);
        const int o1 = memo_[below][0], o2 = memo_[above][0], i1 = memo_[below][1], i2 = memo_[above][1];
        return i1 + int(std::lround(float(i2 - i1) * float(outer - o1) / float(o2 - o1)));
    }
    void Remember(int outer, int inner) {
        if (n_ < kMaxInnerMemo) {
            memo_[n_][0] = outer;
            memo_[n_][1] = inner;
            ++n_;
        }
    }

    Replay& r_;
    int side_;
    int first_;
    int memo_[kMaxInnerMemo][2]{};
    int n_ = 0;
};

Best RefineSide(Replay& r, int side, int c0, int l0) {
    const bool a = side == kDeepSideA;
    return SideSearch(r, side, a ? l0 : c0).Run(a ? c0 : l0);
}

Best Sweep(Replay& r, int side) {
    Best b;
    for (int c : kSweep)
        for (int l : kSweep) {
            const float swr = r.Read(side, c, l);
            if (r.missing()) return b;
            if (swr < b.swr) b = Best{swr, c, l};
        }
    return b;
}

void Plan(Replay& r) {
    const Best a = Sweep(r, kDeepSideA);
    const Best b = Sweep(r, kDeepSideB);
    if (r.missing()) return;
    // When both sides will be refined, side B goes first: the strongly
    // reactive loads that the coarse points miss are matched there, and a
    // side that comes close enough spares the other one.
    const bool aFirst = b.swr >= a.swr * kOtherSideFactor;
    const Best& first = aFirst ? a : b;
    const Best& other = aFirst ? b : a;
    const Best done = RefineSide(r, aFirst ? kDeepSideA : kDeepSideB, first.c, first.l);
    if (r.missing()) return;
    // A match this close leaves the other side nothing worth the time.
    if (done.swr <= kGoodEnough) return;
    if (other.swr < first.swr * kOtherSideFactor) RefineSide(r, aFirst ? kDeepSideB : kDeepSideA, other.c, other.l);
}
}  // namespace

bool DeepNext(const DeepReading* seen, int count, DeepSetting* next) {
    if (count >= kDeepMaxReadings) return false;
    Replay r(seen, count);
    Plan(r);
    if (!r.missing()) return false;
    *next = r.want();
    return true;
}

bool DeepNext(const DeepTask& task, const DeepReading* seen, int count, DeepSetting* next, DeepMemo*) {
    if (count >= task.limit) return false;
    return DeepNext(seen, count, next);
}

DeepReading DeepChosen(const DeepReading* seen, int count) {
    DeepReading best{{}, 1e9f};
    for (int i = 0; i < count; ++i)
        if (seen[i].swr < best.swr) best = seen[i];
    return best;
}
