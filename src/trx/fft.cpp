#include "trx/fft.h"

#include <cmath>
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

uint8_t LevelByte(double re, double im, int M) {
    const double a = std::hypot(re, im) / (M / 2);
    double db = a > 0 ? std::trunc(20.0 * std::log10(a)) : -192.0;
    if (db < -192) db = -192;
    if (db > 50) db = 50;
    return uint8_t(int(db) + 192);
}

void BitReverse(double* re, double* im, int M) {
    for (int i = 1, j = 0; i < M; ++i) {
        int bit = M >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j |= bit;
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
}

}  // namespace

void FftForward(double* re, double* im, int M, const double* co, const double* si) {
    for (int len = M; len >= 2; len >>= 1) {
        const int half = len / 2, step = M / len;
        for (int start = 0; start < M; start += len) {
            for (int j = 0; j < half; ++j) {
                const int a = start + j, b = a + half;
                const double dr = re[a] - re[b], di = im[a] - im[b];
                re[a] += re[b];
                im[a] += im[b];
                const double wr = co[j * step], wi = si[j * step];
                re[b] = dr * wr - di * wi;
                im[b] = dr * wi + di * wr;
            }
        }
    }
    BitReverse(re, im, M);
}

void FftLevelBytes(const double* re, const double* im, int M, int first, int count, uint8_t* out) {
    for (int j = 0; j < count; ++j) {
        const int pos = first + 2 * j;
        const int k = pos < M / 2 ? pos + M / 2 : pos - M / 2;
        out[j] = LevelByte(re[k], im[k], M);
    }
}
