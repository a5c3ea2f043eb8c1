// The remote spectrum of one transfer, checked against a direct DFT of the
// same windowed samples computed here.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "support/temp_root.h"
#include "trx/vynread.h"

namespace {

constexpr double kRate = 192000.0;

// 8192 values, I even and Q odd: a complex tone plus a little noise.
std::vector<float> Tone(double hz, double amp, double noise, unsigned seed = 1) {
    std::vector<float> x(kUsbValues);
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0.0, noise);
    for (int i = 0; i < kUsbValues / 2; ++i) {
        const double ph = 2 * M_PI * hz * i / kRate;
        x[2 * i] = float(amp * std::cos(ph) + n(rng));
        x[2 * i + 1] = float(amp * std::sin(ph) + n(rng));
    }
    return x;
}

struct Layout {
    int M, first, T;
};
Layout LayoutOf(char wide) { return wide == '1' ? Layout{4096, 341, 1706} : Layout{2048, 170, 854}; }

// What the frame must carry, worked out the slow way.
std::vector<int> DirectSpectrum(const std::vector<float>& x, char wide) {
    const Layout L = LayoutOf(wide);
    const int M = L.M;
    std::vector<std::complex<double>> in(M), tw(M);
    for (int m = 0; m < M; ++m) {
        const double t = 2 * M_PI * m / (M - 1);
        const double win = m == 0 ? 0.0
                                  : 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) -
                                        0.01168 * std::cos(3 * t);
        in[m] = std::complex<double>(x[2 * m], x[2 * m + 1]) * win;
        tw[m] = std::polar(1.0, -2 * M_PI * m / M);
    }
    std::vector<int> out(L.T);
    for (int j = 0; j < L.T; ++j) {
        const int pos = L.first + 2 * j;                // lowest frequency first, centre at M/2
        const int k = pos >= M / 2 ? pos - M / 2 : pos + M / 2;
        std::complex<double> X = 0;
        for (int m = 0; m < M; ++m) X += in[m] * tw[(long(k) * m) % M];
        const double a = std::abs(X) / (M / 2);
        const double db = a > 0 ? std::max(-192.0, std::min(50.0, std::trunc(20 * std::log10(a)))) : -192.0;
        out[j] = int(db) + 192;
    }
    return out;
}

int PeakAt(const uint8_t* s, int n) { return int(std::max_element(s, s + n) - s); }

class SpectrumTest : public ::testing::Test {
protected:
    TempRoot root;
    TestWorks w;
    uint8_t out[4096]{};
    int Spectrum(const std::vector<float>& x, char wide) {
        w->setup->Enable1600 = wide;
        return SpectrumBytes(x.data(), int(x.size()), w.get(), out);
    }
};

// Switching the resolution back and forth also proves the tables follow it.
TEST_F(SpectrumTest, ToneLandsOnItsBinAtBothResolutions) {
    for (char wide : {'1', '0', '1', '0'}) {
        SCOPED_TRACE(wide);
        const Layout L = LayoutOf(wide);
        // On a bin the frame keeps: 501 of 4096 points, 250 of 2048.
        const int kf = wide == '1' ? 501 : 250;
        const std::vector<float> x = Tone(kf * kRate / L.M, 0.05, 1e-4);
        ASSERT_EQ(Spectrum(x, wide), L.T);
        const std::vector<int> want = DirectSpectrum(x, wide);
        int worst = 0;
        for (int j = 0; j < L.T; ++j) worst = std::max(worst, std::abs(int(out[j]) - want[j]));
        EXPECT_LE(worst, 1) << "truncated dB may differ by one at a boundary, no more";
        EXPECT_EQ(PeakAt(out, L.T), (L.M / 2 + kf - L.first) / 2);
    }
}

// A tone on a bin: |X| = amplitude x sum of the window (0.35875 M), so
// 20 log10(0.7175 a) truncated, plus 192.
TEST_F(SpectrumTest, LevelBytesFollowTheWindowedAmplitude) {
    struct Case {
        double amp;
        int byte;
    } const cases[] = {{1.0, 190}, {1e-3, 130}, {1e3, 242}, {0.0, 0}};
    const double hz = 93.75 * 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amp);
        ASSERT_EQ(Spectrum(Tone(hz, c.amp, 0.0), '0'), 854);
        EXPECT_EQ(out[427 + 50], c.byte);
        if (c.amp == 0.0) {
            for (int j = 0; j < 854; ++j) ASSERT_EQ(out[j], 0) << j;
        }
    }
}

}  // namespace
