#pragma once
// The deep search's estimate of the load (R + jX at the operating frequency)
// from the readings taken so far, with the nominal network of deep_model.h.
//
// Each reading says how far the load lies from its setting's matched load
// (ln SWR, a hyperbolic distance); a reading at the cap only says "at least
// that far". The misfit of a load is the sum over the readings of a robust
// loss of (predicted - measured) ln SWR, each scaled by what the reading can
// be trusted to: the jitter of the power readings grows steeply towards the
// cap, and the nominal network is not the built one.
//
// While some reading is below the cap, the load lies near the circle of the
// lowest such reading: its points are scored, the low ones polished over
// log R, X and the loss of the coils (which the nominal network leaves out,
// and which makes a high-Q load look lower), and the distinct fits that
// explain the readings about as well as the best are the candidates. While every reading is at the cap, the
// candidates are the loads the network could match that no reading has
// excluded, those whose jump would exclude the most of the others first.
//
// The work is kept between calls for one search (DeepMemo): each reading is
// scored once per point, and each count of readings is estimated once.

#include "tuner/deep_model.h"

constexpr int kDeepCandidates = 6;

// Puts x into the list a[0..n) kept sorted by `less` with at most `cap`
// entries, the largest falling out; of equals the earlier stays first.
template <class T, class Less>
void KeepLowest(T* a, int& n, int cap, const T& x, Less less) {
    if (n == cap) {
        if (!less(x, a[n - 1])) return;
        --n;
    }
    int i = n++;
    for (; i > 0 && less(x, a[i - 1]); --i) a[i] = a[i - 1];
    a[i] = x;
}

struct DeepCandidate {
    Ohms z;
    float misfit;
    float loss;  // of the coils, resistance per ohm of reactance, as fitted with z
};

struct DeepEstimate {
    int count = 0;
    DeepCandidate c[kDeepCandidates]{};  // lowest misfit first; most excluding first when `capped`
    bool capped = false;                 // every reading so far is at the cap
    // The model's best setting of each side for each candidate, worked out when first asked.
    ModelBest best[kDeepCandidates][2]{};
    uint8_t have[kDeepCandidates]{};  // bit 0: side A worked out, bit 1: side B
};

class DeepMemo {
public:
    DeepMemo() = default;
    // The estimate from the first k readings of `seen`, for the search at `hz`.
    // Readings must come in the order measured; a memo that saw other readings
    // or another frequency starts again.
    const DeepEstimate& At(double hz, const DeepReading* seen, int k);
    // The misfit of load z behind coils of that loss to the first k readings given to At.
    double Misfit(Ohms z, double loss, int k);
    // ModelOptimum of candidate i of the estimate from k readings (asked
    // from At before), worked out once.
    const ModelBest& Optimum(int k, int i, int side);

    long evaluations = 0;  // ln SWR worked out, for the benchmark

private:
    static constexpr int kCircleMax = 720;
    static constexpr int kGridMax = 1200;

    void Restart(double hz);
    void MakeGrid();
    bool Holds(double hz, const DeepReading* seen, int k) const;
    void Take(const DeepReading* seen, int k);
    double Term(Ohms z, double loss, int i);
    void Advance(int k);
    void StartCircle(int ref);
    DeepEstimate Fit(int k);
    DeepEstimate Spread();
    Ohms Polish(Ohms z, int k, double* misfit, double* loss);

    double hz_ = -1, w_ = 0;
    int taken_ = 0;  // readings copied and prepared
    DeepReading seen_[kDeepMaxReadings]{};
    Ohms p_[kDeepMaxReadings]{};
    float d_[kDeepMaxReadings]{}, sigma_[kDeepMaxReadings]{};
    bool capped_[kDeepMaxReadings]{};

    // Points the misfit is kept for, with the readings scored so far.
    int ref_ = -1, circleN_ = 0, circleUpTo_ = 0;
    Ohms circle_[kCircleMax]{};
    double circleCost_[kCircleMax]{};
    int gridN_ = 0, gridUpTo_ = 0;
    Ohms grid_[kGridMax]{};
    double gridCost_[kGridMax]{}, gridNear_[kGridMax]{};

    DeepEstimate results_[kDeepMaxReadings + 1]{};
    bool have_[kDeepMaxReadings + 1]{};
};
