#pragma once
// In-place complex FFT of a power-of-two size M, the tables it needs, and the
// steps around it that make the remote spectrum's bytes.

#include <cstdint>

// co[k] + i*si[k] = e^(-i*2*pi*k/M) for k < M/2, by repeated multiplication.
void FftTwiddles(int M, double* co, double* si);
// The 4-term Blackman-Harris window over M points, coeff[0] = 0.
void FftWindow(int M, double* coeff);
// re + i*im = the M interleaved I/Q values of x, each times coeff.
void FftApplyWindow(const float* x, const double* coeff, int M, double* re, double* im);
// What FftForward needs for one size M, derived from co/si once when they
// are rebuilt: each stage's twiddles side by side, and the bit-reversal swaps.
struct FftPlan {
    static constexpr int kMaxPoints = 4096;
    int M = 0;
    double wr[kMaxPoints], wi[kMaxPoints];
    int swaps = 0;  // pairs in swap
    uint16_t swap[kMaxPoints];
};
// False (p untouched) unless M is a power of two from 4 to kMaxPoints.
bool FftPlanFor(int M, const double* co, const double* si, FftPlan* p);
// X[k] = sum of x[m] * e^(-i*2*pi*k*m/M) for p's M: decimation in frequency,
// two radix-2 stages per pass over memory, then bit-reversal reordering, so
// re/im end in natural order.
void FftForward(double* re, double* im, const FftPlan& p);
// The level byte of one bin of an M-point transform: 20 log10(|X| / (M/2))
// truncated, clamped to -192..50, plus 192.
uint8_t FftLevelByte(double re, double im, int M);
// The level bytes of a natural-order spectrum X = re + i*im of M points:
// 20 log10(|X| / (M/2)) truncated, clamped to -192..50, plus 192. With the
// lowest frequency first (bin k at k + M/2, wrapped), out[j] is the byte at
// first + 2j, j < count; only those bins are converted.
void FftLevelBytes(const double* re, const double* im, int M, int first, int count, uint8_t* out);
