#pragma once
// In-place complex FFT of a power-of-two size M, and the tables it needs.

// co[k] + i*si[k] = e^(-i*2*pi*k/M) for k < M/2, by repeated multiplication.
void FftTwiddles(int M, double* co, double* si);
// The 4-term Blackman-Harris window over M points, coeff[0] = 0.
void FftWindow(int M, double* coeff);
// X[k] = sum of x[m] * e^(-i*2*pi*k*m/M): radix-2 decimation in frequency,
// then bit-reversal reordering, so re/im end in natural order.
void FftForward(double* re, double* im, int M, const double* co, const double* si);
