// The transform and the remote spectrum of one transfer, checked against a
// direct DFT of the same samples computed here in long double.

#include "trx/fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <random>
#include <utility>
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

using Cplx = std::complex<long double>;

// X[k] = sum of x[m] e^(-i 2 pi k m / M), one bin at a time, in long double.
class DirectDft {
public:
    explicit DirectDft(int M) : tw_(static_cast<size_t>(M)) {
        for (int m = 0; m < M; ++m) tw_[m] = std::polar(1.0L, -2 * (long double)M_PI * m / M);
    }
    Cplx Bin(const std::vector<Cplx>& x, int k) const {
        const long M = long(tw_.size());
        Cplx X = 0;
        for (long m = 0; m < M; ++m) X += x[m] * tw_[(k * m) % M];
        return X;
    }

private:
    std::vector<Cplx> tw_;
};

// What the frame must carry, worked out the slow way.
std::vector<int> DirectSpectrum(const std::vector<float>& x, char wide) {
    const Layout L = LayoutOf(wide);
    const int M = L.M;
    std::vector<Cplx> in(M);
    for (int m = 0; m < M; ++m) {
        const double t = 2 * M_PI * m / (M - 1);
        const double win =
            m == 0 ? 0.0 : 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        in[m] = Cplx(double(x[2 * m]) * win, double(x[2 * m + 1]) * win);
    }
    const DirectDft dft(M);
    std::vector<int> out(L.T);
    for (int j = 0; j < L.T; ++j) {
        const int pos = L.first + 2 * j;  // lowest frequency first, centre at M/2
        const int k = pos >= M / 2 ? pos - M / 2 : pos + M / 2;
        const double a = double(std::abs(dft.Bin(in, k))) / (M / 2);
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

// Broadband noise under a tone: the levels spread over many bytes, so most
// bins sit somewhere between two truncation steps and a wrong bin shows.
TEST_F(SpectrumTest, EveryByteMatchesTheDirectDft) {
    for (char wide : {'0', '1'}) {
        SCOPED_TRACE(wide);
        const Layout L = LayoutOf(wide);
        const std::vector<float> x = Tone(31000.0, 0.2, 0.01, 7);
        ASSERT_EQ(Spectrum(x, wide), L.T);
        const std::vector<int> want = DirectSpectrum(x, wide);
        int differ = 0;
        for (int j = 0; j < L.T; ++j) {
            const int d = std::abs(int(out[j]) - want[j]);
            ASSERT_LE(d, 1) << j;
            differ += d;
        }
        // Only a bin whose level lies within rounding of a whole dB may differ.
        EXPECT_LE(differ, 1);
    }
}

// The transform alone against the direct DFT, with the twiddles built as the
// product builds them: random values, an off-bin tone and an impulse.
TEST(FftForwardTest, MatchesTheDirectDft) {
    for (int M : {4, 8, 32, 2048, 4096}) {
        std::vector<double> co(static_cast<size_t>(M / 2)), si(static_cast<size_t>(M / 2));
        FftTwiddles(M, co.data(), si.data());
        auto plan = std::make_unique<FftPlan>();
        ASSERT_TRUE(FftPlanFor(M, co.data(), si.data(), plan.get()));
        const DirectDft dft(M);
        std::mt19937 rng{unsigned(M)};
        std::normal_distribution<double> n(0.0, 1.0);
        const std::pair<const char*, std::function<Cplx(int)>> inputs[] = {
            {"random", [&](int) { return Cplx(n(rng), n(rng)); }},
            {"tone", [](int m) { return std::polar(0.7L, 2 * (long double)M_PI * 0.3137L * m); }},  // between bins
            {"impulse", [M](int m) { return Cplx(m == M / 4 + 1 ? 1.5 : 0.0, 0.0); }},
        };
        for (const auto& [kind, value] : inputs) {
            SCOPED_TRACE(std::to_string(M) + " " + kind);
            std::vector<double> re(static_cast<size_t>(M)), im(static_cast<size_t>(M));
            std::vector<Cplx> x(static_cast<size_t>(M));
            long double energy = 0;
            for (int m = 0; m < M; ++m) {
                x[m] = value(m);
                re[m] = double(x[m].real());
                im[m] = double(x[m].imag());
                x[m] = Cplx(re[m], im[m]);  // what the transform is given
                energy += std::norm(x[m]);
            }
            FftForward(re.data(), im.data(), *plan);
            long double worst = 0;
            for (int k = 0; k < M; ++k) worst = std::max(worst, std::abs(Cplx(re[k], im[k]) - dft.Bin(x, k)));
            // The bins' energy totals M times the input's (Parseval): the
            // error is held against its square root.
            EXPECT_LT(double(worst / std::sqrt(M * energy)), 1e-12);
        }
    }
}

TEST(FftForwardTest, PlansOnlyPowersOfTwoItHasRoomFor) {
    std::vector<double> co(FftPlan::kMaxPoints), si(FftPlan::kMaxPoints);
    auto plan = std::make_unique<FftPlan>();
    for (int M : {0, 2, 3, 12, 2 * FftPlan::kMaxPoints})
        EXPECT_FALSE(FftPlanFor(M, co.data(), si.data(), plan.get())) << M;
    EXPECT_EQ(plan->M, 0);
    for (int M : {4, FftPlan::kMaxPoints}) EXPECT_TRUE(FftPlanFor(M, co.data(), si.data(), plan.get())) << M;
}

}  // namespace
