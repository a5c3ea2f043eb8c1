#include "trx/fft.h"

#include <bit>
#include <cmath>
#include <initializer_list>
#include <utility>

void FftTwiddles(int M, double* co, double* si) {
    const double c = std::cos(2.0 * M_PI / M), s = -std::sin(2.0 * M_PI / M);
    co[0] = 1.0;
    si[0] = 0.0;
    for (int k = 1; k < M / 2; ++k) {
        co[k] = co[k - 1] * c - si[k - 1] * s;
        si[k] = co[k - 1] * s + si[k - 1] * c;
    }
}

void FftWindow(int M, double* coeff) {
    coeff[0] = 0.0;
    for (int k = 1; k < M; ++k) {
        const double t = 2.0 * M_PI * k / (M - 1);
        coeff[k] = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
    }
}

void FftApplyWindow(const float* x, const double* coeff, int M, double* re, double* im) {
    for (int i = 0; i < M; ++i) {
        re[i] = double(x[2 * i]) * coeff[i];
        im[i] = double(x[2 * i + 1]) * coeff[i];
    }
}

namespace {

// The butterflies in 256-bit vectors where the processor has them, chosen
// when the program starts. Without fused multiply-add (the build forbids the
// contraction), each lane computes exactly what the scalar code does: the
// spectrum's bytes are the same on every processor. The thread sanitizer's
// build has one version: its run-time is not up yet when the choice is made.
// A function of several versions is called through the choice, never inlined.
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define KARVEL_VECTOR_CLONES [[gnu::target_clones("avx2", "default")]]
#define KARVEL_OUT_OF_LINE KARVEL_VECTOR_CLONES
#else
#define KARVEL_VECTOR_CLONES
#define KARVEL_OUT_OF_LINE [[gnu::noinline]]
#endif

// n, always a multiple of 4 below (the stages of 8 points and more), said so
// that the compiler sees it: it then vectorises the loops without a scalar
// tail, which it would not do at -O2.
int QuadCount(int n) { return int(unsigned(n) & ~3u); }

// A complex twiddle.
struct Tw {
    double r, i;
};

// One radix-2 stage of length 2h over the whole of re/im: x[j] + x[j+h] in
// place of x[j], (x[j] - x[j+h]) * w[j] in place of x[j+h].
KARVEL_VECTOR_CLONES void Radix2(double* __restrict r0, double* __restrict r1, double* __restrict i0,
                                 double* __restrict i1, const double* __restrict wr, const double* __restrict wi,
                                 int h) {
    for (int j = 0; j < QuadCount(h); ++j) {
        const double dr = r0[j] - r1[j], di = i0[j] - i1[j];
        r0[j] += r1[j];
        i0[j] += i1[j];
        r1[j] = dr * wr[j] - di * wi[j];
        i1[j] = dr * wi[j] + di * wr[j];
    }
}

// Two radix-2 stages, of length 4q and 2q, in one pass over a block of 4q
// points in four quarters: the outputs land where the two stages put them, so
// the bit-reversal reordering still applies. w holds w^j, w^2j, w^3j for the
// length-4q twiddle w, q of each; w^(j+q) = -i w^j needs no table.
// Kept out of line: inlined into the loop over blocks, GCC no longer
// vectorises it.
KARVEL_OUT_OF_LINE void Radix22(double* __restrict r0, double* __restrict r1, double* __restrict r2,
                                double* __restrict r3, double* __restrict i0, double* __restrict i1,
                                double* __restrict i2, double* __restrict i3, const double* __restrict wr,
                                const double* __restrict wi, int q) {
    const double *w1r = wr, *w2r = wr + q, *w3r = wr + 2 * q;
    const double *w1i = wi, *w2i = wi + q, *w3i = wi + 2 * q;
    for (int j = 0; j < QuadCount(q); ++j) {
        const double s0r = r0[j] + r2[j], s0i = i0[j] + i2[j], t0r = r0[j] - r2[j], t0i = i0[j] - i2[j];
        const double s1r = r1[j] + r3[j], s1i = i1[j] + i3[j], t1r = r1[j] - r3[j], t1i = i1[j] - i3[j];
        // t0 + (-i t1) and t0 - (-i t1)
        const double pr = t0r + t1i, pi = t0i - t1r, mr = t0r - t1i, mi = t0i + t1r;
        const double er = s0r - s1r, ei = s0i - s1i;
        r0[j] = s0r + s1r;
        i0[j] = s0i + s1i;
        r1[j] = er * w2r[j] - ei * w2i[j];
        i1[j] = er * w2i[j] + ei * w2r[j];
        r2[j] = pr * w1r[j] - pi * w1i[j];
        i2[j] = pr * w1i[j] + pi * w1r[j];
        r3[j] = mr * w3r[j] - mi * w3i[j];
        i3[j] = mr * w3i[j] + mi * w3r[j];
    }
}

// The last two stages (lengths 4 and 2), whose twiddles are all 1.
KARVEL_VECTOR_CLONES void Radix22Last(double* __restrict re, double* __restrict im, int M) {
    for (int b = 0; b < M; b += 4) {
        double* r = re + b;
        double* i = im + b;
        const double s0r = r[0] + r[2], s0i = i[0] + i[2], t0r = r[0] - r[2], t0i = i[0] - i[2];
        const double s1r = r[1] + r[3], s1i = i[1] + i[3], t1r = r[1] - r[3], t1i = i[1] - i[3];
        r[0] = s0r + s1r;
        i[0] = s0i + s1i;
        r[1] = s0r - s1r;
        i[1] = s0i - s1i;
        r[2] = t0r + t1i;
        i[2] = t0i - t1r;
        r[3] = t0r - t1i;
        i[3] = t0i + t1r;
    }
}

// An odd number of stages: one radix-2 stage goes first.
bool OddStages(int M) { return (std::countr_zero(unsigned(M)) & 1) != 0; }

// Each stage's twiddles in the order FftForward walks them.
void PlanTwiddles(int M, const double* co, const double* si, double* wr, double* wi) {
    int n = 0, len = M;
    if (OddStages(M)) {
        for (int j = 0; j < M / 2; ++j, ++n) {
            wr[n] = co[j];
            wi[n] = si[j];
        }
        len = M / 2;
    }
    for (; len > 4; len /= 4) {
        const int q = len / 4, step = M / len;
        for (int j = 0; j < q; ++j) {
            const Tw w1{co[j * step], si[j * step]}, w2{co[2 * j * step], si[2 * j * step]};
            wr[n + j] = w1.r;
            wi[n + j] = w1.i;
            wr[n + q + j] = w2.r;
            wi[n + q + j] = w2.i;
            wr[n + 2 * q + j] = w1.r * w2.r - w1.i * w2.i;
            wi[n + 2 * q + j] = w1.r * w2.i + w1.i * w2.r;
        }
        n += 3 * q;
    }
}

// The pairs i < j with j the bit reversal of i.
int PlanSwaps(int M, uint16_t* swap) {
    int n = 0;
    for (int i = 1, j = 0; i < M; ++i) {
        int bit = M >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j |= bit;
        if (i < j) {
            swap[2 * n] = uint16_t(i);
            swap[2 * n + 1] = uint16_t(j);
            ++n;
        }
    }
    return n;
}

}  // namespace

bool FftPlanFor(int M, const double* co, const double* si, FftPlan* p) {
    if (M < 4 || M > FftPlan::kMaxPoints || (M & (M - 1)) != 0) return false;
    p->M = M;
    PlanTwiddles(M, co, si, p->wr, p->wi);
    p->swaps = PlanSwaps(M, p->swap);
    return true;
}

void FftForward(double* re, double* im, const FftPlan& p) {
    const int M = p.M;
    const double *wr = p.wr, *wi = p.wi;
    int len = M;
    if (OddStages(M)) {
        Radix2(re, re + M / 2, im, im + M / 2, wr, wi, M / 2);
        wr += M / 2;
        wi += M / 2;
        len = M / 2;
    }
    for (; len > 4; len /= 4) {
        const int q = len / 4;
        for (int b = 0; b < M; b += len)
            Radix22(re + b, re + b + q, re + b + 2 * q, re + b + 3 * q, im + b, im + b + q, im + b + 2 * q,
                    im + b + 3 * q, wr, wi, q);
        wr += 3 * q;
        wi += 3 * q;
    }
    Radix22Last(re, im, M);
    // One array at a time: at 4096 points both at once overflow a 32 KiB
    // data cache, the scattered swaps then miss and cost twice as much.
    for (double* x : {re, im})
        for (int s = 0; s < p.swaps; ++s) std::swap(x[p.swap[2 * s]], x[p.swap[2 * s + 1]]);
}

uint8_t FftLevelByte(double re, double im, int M) {
    const double a = std::hypot(re, im) / (M / 2);
    double db = a > 0 ? std::trunc(20.0 * std::log10(a)) : -192.0;
    if (db < -192) db = -192;
    if (db > 50) db = 50;
    return uint8_t(int(db) + 192);
}

void FftLevelBytes(const double* re, const double* im, int M, int first, int count, uint8_t* out) {
    for (int j = 0; j < count; ++j) {
        const int pos = first + 2 * j;
        const int k = pos < M / 2 ? pos + M / 2 : pos - M / 2;
        out[j] = FftLevelByte(re[k], im[k], M);
    }
}
