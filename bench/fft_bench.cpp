// fftCalc on one USB transfer beside FFTW doing the same work: the window,
// the forward transform, the dB bytes with the lowest frequency first and
// the bins the client's frame carries.

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench.h"
#include "config/setup_record.h"
#include "core/works.h"
#include "trx/fft.h"
#include "trx/vynread.h"

namespace {

// One transfer of I/Q values: a tone over a little deterministic noise.
std::vector<float> Transfer() {
    std::vector<float> x(kUsbValues);
    uint32_t seed = 12345;
    for (int i = 0; i < kUsbValues / 2; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float noise = float(seed >> 8) / float(1u << 24) * 1e-4f;
        x[2 * i] = 0.3f * std::cos(0.21f * i) + noise;
        x[2 * i + 1] = 0.3f * std::sin(0.21f * i) - noise;
    }
    return x;
}

struct Record {
    std::unique_ptr<works> w = std::make_unique<works>();
    SetupRecord setup;
    explicit Record(char enable1600) {
        w->setup = &setup;
        setup.Enable1600 = enable1600;
        w->wsConnected = 0;
    }
};

void BM_FftCalc(benchmark::State& state, char enable1600) {
    Record r(enable1600);
    const std::vector<float> x = Transfer();
    for (auto _ : state) fftCalc(x.data(), kUsbValues, r.w.get());
}

// The same steps with FFTW in single precision, planned once beforehand.
struct FftwPass {
    int M, T, first;
    fftwf_complex *in, *out;
    fftwf_plan plan;
    std::vector<float> coeff;
    std::vector<uint8_t> shifted, bytes;

    explicit FftwPass(char enable1600)
        : M(enable1600 == '0' ? kUsbValues / 4 : kUsbValues / 2),
          T(enable1600 == '0' ? 854 : 1706),
          first(enable1600 == '0' ? 170 : 341),
          in(fftwf_alloc_complex(size_t(M))),
          out(fftwf_alloc_complex(size_t(M))),
          plan(fftwf_plan_dft_1d(M, in, out, FFTW_FORWARD, FFTW_MEASURE)),
          coeff(size_t(M)),
          shifted(size_t(M)),
          bytes(size_t(T)) {
        std::vector<double> c(static_cast<size_t>(M));
        FftWindow(M, c.data());
        for (int i = 0; i < M; ++i) coeff[i] = float(c[i]);
    }
    ~FftwPass() {
        fftwf_destroy_plan(plan);
        fftwf_free(in);
        fftwf_free(out);
    }
    void Run(const float* x) {
        for (int i = 0; i < M; ++i) {
            in[i][0] = x[2 * i] * coeff[i];
            in[i][1] = x[2 * i + 1] * coeff[i];
        }
        fftwf_execute(plan);
        for (int k = 0; k < M; ++k) {
            const float a = std::hypot(out[k][0], out[k][1]) / float(M / 2);
            float db = a > 0 ? std::trunc(20.0f * std::log10(a)) : -192.0f;
            db = db < -192 ? -192 : db > 50 ? 50 : db;
            shifted[k < M / 2 ? k + M / 2 : k - M / 2] = uint8_t(int(db) + 192);
        }
        for (int j = 0; j < T; ++j) bytes[j] = shifted[first + 2 * j];
        benchmark::DoNotOptimize(bytes.data());
    }
};

void BM_Fftw(benchmark::State& state, char enable1600) {
    FftwPass f(enable1600);
    const std::vector<float> x = Transfer();
    for (auto _ : state) f.Run(x.data());
}
}  // namespace

void RegisterFftBenchmarks() {
    for (char e : {'0', '1'}) {
        const std::string bins = e == '0' ? " 854" : " 1706";
        benchmark::RegisterBenchmark(("fft/fftCalc" + bins).c_str(), BM_FftCalc, e)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("fft/FFTW" + bins).c_str(), BM_Fftw, e)->Unit(benchmark::kMicrosecond);
    }
}
