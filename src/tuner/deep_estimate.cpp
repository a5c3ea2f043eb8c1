#include "tuner/deep_estimate.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
constexpr double kTwoPi = 2.0 * std::numbers::pi;
// A reading this high is the decoder's cap (or an amplifier alarm).
constexpr float kCapSwr = 99.5f;
const double kLogCap = std::log(100.0);
// How far a reading may be off, in ln SWR: the built network against the
// nominal one, the detectors' counts, and jitter of a share of each power
// reading (it grows as the reflection nears the forward power).
constexpr double kModelSigma = 0.1, kCountSigma = 0.01, kJitterShare = 0.025;
// Points on the circle of the lowest reading: about this far apart.
constexpr double kCircleStep = 0.2;
// Fits this much worse than the best still count as candidates, and fits
// closer than this (ln SWR between them) are one.
constexpr double kNearBest = 3.0, kSameFit = 0.2;
// While every reading is at the cap, a load that fits this much worse than
// the best is excluded.
constexpr double kStillOpen = 1.0;
// The loads the grid covers while every reading is at the cap: rows a
// factor apart in R, and in each row reactances a multiple of R apart (so
// neighbours lie about ln SWR 3.6 apart, within a cap's reach of each other).
constexpr double kGridLowOhms = 3.0, kGridHighOhms = 5000.0, kGridRowStep = 0.45;
constexpr double kGridColumnShare = 6.0;
// Reactances up to this, the more the higher R (capacitance across an
// inductive load, a stray included, can turn it into a high one).
constexpr double kGridReactance = 8000.0, kGridReactanceBase = 2500.0, kGridReactanceShare = 30.0;
// Loads no setting brings below this SWR are left out: a jump there would
// read at the cap whatever the load.
constexpr double kGridReach = 30.0;
// A jump excludes, when it reads at the cap, the loads this close to the
// one it matches (cosh of ln SWR 4, less than the cap's 4.6 for the jitter).
const double kCoverQ = std::cosh(4.0) - 1.0;
constexpr int kMaxPart = 511;
// Fits stay above this resistance: a load below it reflects nearly all.
constexpr double kLowestOhms = 1.0;
// Polishing: simplex steps in ln R, in X over R and in the loss (in steps of
// kLossStep), and the iterations.
constexpr double kPolishStep = 0.15;
constexpr int kPolishIterations = 60;
// The coils' loss fitted, resistance per ohm of reactance: up to Q 20, in
// steps of Q 1000 for the simplex, a fit of Q 100 costing as one reading
// off by its spread.
constexpr double kLossHigh = 0.05, kLossStep = 0.001, kLossScale = 0.01;

double Loss(double r) { return std::log1p(r * r); }

double SigmaOf(float swr) {
    const double s = std::clamp(double(swr), 1.0, 100.0), g = (s - 1) / (s + 1);
    const double jitter = kJitterShare * g / (1 - g * g);
    return std::sqrt(kModelSigma * kModelSigma + kCountSigma * kCountSigma + jitter * jitter);
}

bool SameSetting(const DeepReading& a, const DeepReading& b) {
    return a.s.side == b.s.side && a.s.c == b.s.c && a.s.l == b.s.l && a.swr == b.swr;
}
}  // namespace

void DeepMemo::Restart(double hz) {
    hz_ = hz;
    w_ = kTwoPi * hz;
    taken_ = 0;
    ref_ = -1;
    circleN_ = circleUpTo_ = 0;
    gridUpTo_ = 0;
    gridN_ = -1;  // made when first needed
    std::fill(std::begin(have_), std::end(have_), false);
}

void DeepMemo::MakeGrid() {
    gridN_ = 0;
    for (double u = std::log(kGridLowOhms); u <= std::log(kGridHighOhms); u += kGridRowStep) {
        const double r = std::exp(u), step = kGridColumnShare * r;
        const int columns = int(std::min(kGridReactance, kGridReactanceBase + kGridReactanceShare * r) / step);
        for (int m = -columns; m <= columns && gridN_ < kGridMax; ++m) {
            const Ohms z(r, m * step);
            if (!ModelReaches(w_, z, kGridReach)) continue;
            grid_[gridN_] = z;
            gridCost_[gridN_] = 0;
            gridNear_[gridN_] = 1e9;
            ++gridN_;
        }
    }
}

bool DeepMemo::Holds(double hz, const DeepReading* seen, int k) const {
    if (hz != hz_) return false;
    for (int i = 0; i < std::min(k, taken_); ++i)
        if (!SameSetting(seen[i], seen_[i])) return false;
    return true;
}

void DeepMemo::Take(const DeepReading* seen, int k) {
    for (; taken_ < k; ++taken_) {
        const DeepReading& r = seen[taken_];
        seen_[taken_] = r;
        p_[taken_] = MatchedLoad(w_, r.s);
        capped_[taken_] = r.swr >= kCapSwr;
        d_[taken_] = float(std::log(std::clamp(double(r.swr), 1.0, 100.0)));
        sigma_[taken_] = float(SigmaOf(r.swr));
    }
}

// The loss of reading i for load z: below the cap a miss either way counts,
// at the cap only a prediction below it.
double DeepMemo::Term(Ohms z, double loss, int i) {
    ++evaluations;
    const double predicted = loss > 0 ? LogSwrThrough(w_, z, loss, seen_[i].s) : LogSwr(z, p_[i]);
    const double miss = capped_[i] ? std::max(0.0, kLogCap - predicted) : predicted - d_[i];
    return Loss(miss / sigma_[i]);
}

double DeepMemo::Misfit(Ohms z, double loss, int k) {
    // A loss is fitted only where the readings ask for it.
    double sum = loss * loss / (kLossScale * kLossScale);
    for (int i = 0; i < k; ++i) sum += Term(z, loss, i);
    return sum;
}

void DeepMemo::StartCircle(int ref) {
    ref_ = ref;
    const double d = d_[ref];
    circleN_ = std::clamp(int(kTwoPi * std::sinh(d) / kCircleStep), 16, kCircleMax);
    for (int j = 0; j < circleN_; ++j) {
        circle_[j] = PointAround(p_[ref], d, kTwoPi * j / circleN_);
        circleCost_[j] = 0;
    }
    circleUpTo_ = 0;
}

// Scores the kept points with readings up to k; a lower reading below the
// cap moves the circle.
void DeepMemo::Advance(int k) {
    int ref = -1;
    for (int i = 0; i < k; ++i)
        if (!capped_[i] && (ref < 0 || d_[i] < d_[ref])) ref = i;
    if (ref >= 0 && ref != ref_) StartCircle(ref);
    if (ref >= 0) {
        for (; circleUpTo_ < k; ++circleUpTo_)
            for (int j = 0; j < circleN_; ++j) circleCost_[j] += Term(circle_[j], 0, circleUpTo_);
        return;
    }
    if (gridN_ < 0) MakeGrid();
    for (; gridUpTo_ < k; ++gridUpTo_)
        for (int g = 0; g < gridN_; ++g) {
            gridCost_[g] += Term(grid_[g], 0, gridUpTo_);
            ++evaluations;
            gridNear_[g] = std::min(gridNear_[g], LogSwr(grid_[g], p_[gridUpTo_]));
        }
}

// Nelder-Mead over ln R, X / R of the start and the coils' loss (scaled).
Ohms DeepMemo::Polish(Ohms z, int k, double* misfit, double* loss) {
    constexpr int kDims = 3, kPoints = kDims + 1;
    const double scale = z.real(), lowU = std::log(kLowestOhms);
    struct Point {
        double v[kDims];
        double f;
    };
    auto value = [&](Point& p) {
        p.v[0] = std::max(p.v[0], lowU);
        p.v[2] = std::clamp(p.v[2], 0.0, kLossHigh / kLossStep);
        p.f = Misfit(Ohms(std::exp(p.v[0]), p.v[1] * scale), p.v[2] * kLossStep, k);
    };
    Point pts[kPoints];
    for (int i = 0; i < kPoints; ++i) {
        pts[i] = Point{{std::log(z.real()), z.imag() / scale, 0.0}, 0};
        if (i > 0) pts[i].v[i - 1] += kPolishStep;
        value(pts[i]);
    }
    auto mix = [](const Point& a, const Point& b, double t) {
        Point p{};
        for (int d = 0; d < kDims; ++d) p.v[d] = a.v[d] + t * (b.v[d] - a.v[d]);
        return p;
    };
    for (int it = 0; it < kPolishIterations; ++it) {
        std::sort(pts, pts + kPoints, [](const Point& a, const Point& b) { return a.f < b.f; });
        Point centre{};
        for (int i = 0; i < kDims; ++i)
            for (int d = 0; d < kDims; ++d) centre.v[d] += pts[i].v[d] / kDims;
        Point& worst = pts[kDims];
        Point reflect = mix(centre, worst, -1.0);
        value(reflect);
        if (reflect.f < pts[0].f) {
            Point expand = mix(centre, worst, -2.0);
            value(expand);
            worst = expand.f < reflect.f ? expand : reflect;
        } else if (reflect.f < pts[kDims - 1].f) {
            worst = reflect;
        } else {
            Point shrink = mix(centre, worst, 0.5);
            value(shrink);
            if (shrink.f < worst.f) {
                worst = shrink;
            } else {
                for (int i = 1; i < kPoints; ++i) {
                    pts[i] = mix(pts[0], pts[i], 0.5);
                    value(pts[i]);
                }
            }
        }
    }
    const Point* best = &pts[0];
    for (const Point& p : pts)
        if (p.f < best->f) best = &p;
    *misfit = best->f;
    *loss = best->v[2] * kLossStep;
    return Ohms(std::exp(best->v[0]), best->v[1] * scale);
}

// The local minima of the misfit along the circle, polished; the distinct
// fits near the best.
DeepEstimate DeepMemo::Fit(int k) {
    int seeds[kDeepCandidates];
    int n = 0;
    for (int j = 0; j < circleN_; ++j) {
        const double here = circleCost_[j], before = circleCost_[(j + circleN_ - 1) % circleN_],
                     after = circleCost_[(j + 1) % circleN_];
        if (here < before && here <= after)
            KeepLowest(seeds, n, kDeepCandidates, j, [this](int a, int b) { return circleCost_[a] < circleCost_[b]; });
    }
    // A circle with no minimum (one reading): points spread around it.
    if (n == 0)
        for (; n < kDeepCandidates; ++n) seeds[n] = n * circleN_ / kDeepCandidates;
    DeepEstimate e;
    for (int i = 0; i < n; ++i) {
        double misfit = 0, loss = 0;
        const Ohms z = Polish(circle_[seeds[i]], k, &misfit, &loss);
        const DeepCandidate fit{z, float(misfit), float(loss)};
        bool dup = false;
        for (int j = 0; j < e.count && !dup; ++j) {
            if (LogSwr(z, e.c[j].z) >= kSameFit) continue;
            dup = true;
            if (misfit < e.c[j].misfit) e.c[j] = fit;
        }
        if (!dup) e.c[e.count++] = fit;
    }
    for (int i = 1; i < e.count; ++i)
        for (int j = i; j > 0 && e.c[j].misfit < e.c[j - 1].misfit; --j) std::swap(e.c[j], e.c[j - 1]);
    while (e.count > 1 && e.c[e.count - 1].misfit > e.c[0].misfit + kNearBest) --e.count;
    return e;
}

// Every reading at the cap: of the matchable loads none excludes, those
// whose jump, read at the cap, would exclude the most of the others; of
// equals the one farthest from the settings measured.
DeepEstimate DeepMemo::Spread() {
    DeepEstimate e;
    e.capped = true;
    double low = 1e18;
    for (int g = 0; g < gridN_; ++g) low = std::min(low, gridCost_[g]);
    int open[kGridMax], n = 0;
    for (int g = 0; g < gridN_; ++g)
        if (gridCost_[g] <= low + kStillOpen) open[n++] = g;
    struct Cover {
        int g, covers;
        double near;
    };
    Cover best[kDeepCandidates];
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        const Ohms z = grid_[open[i]];
        int covers = 0;
        for (int j = 0; j < n; ++j) {
            const Ohms y = grid_[open[j]];
            covers += std::norm(z - y) <= 2.0 * kCoverQ * z.real() * y.real();
        }
        evaluations += n;
        KeepLowest(best, kept, kDeepCandidates, Cover{open[i], covers, gridNear_[open[i]]},
                   [](const Cover& a, const Cover& b) {
                       return a.covers > b.covers || (a.covers == b.covers && a.near > b.near);
                   });
    }
    for (int i = 0; i < kept; ++i) e.c[e.count++] = DeepCandidate{grid_[best[i].g], float(gridCost_[best[i].g]), 0};
    return e;
}

const ModelBest& DeepMemo::Optimum(int k, int i, int side) {
    DeepEstimate& e = results_[std::clamp(k, 0, kDeepMaxReadings)];
    const int n = side == kDeepSideA ? 0 : 1;
    if (!(e.have[i] & (1 << n))) {
        evaluations += 2 * (kMaxPart + 1);
        e.best[i][n] = ModelOptimum(w_, e.c[i].z, e.c[i].loss, side);
        e.have[i] |= uint8_t(1 << n);
    }
    return e.best[i][n];
}

const DeepEstimate& DeepMemo::At(double hz, const DeepReading* seen, int k) {
    k = std::clamp(k, 0, kDeepMaxReadings);
    if (!Holds(hz, seen, k)) Restart(hz);
    if (have_[k]) return results_[k];
    // The points are scored in reading order: an earlier count asked for
    // afresh starts them again.
    if (k < std::max(circleUpTo_, gridUpTo_)) {
        const int keep = taken_;
        Restart(hz);
        Take(seen_, keep);
    }
    Take(seen, k);
    Advance(k);
    results_[k] = ref_ >= 0 && k > 0 ? Fit(k) : Spread();
    have_[k] = true;
    return results_[k];
}
