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

// The same steps with FFTW's double-precision transform in place of ours,
// planned once beforehand on the same separate re/im arrays: the window and
// the level bytes are the very functions fftCalc calls.
struct FftwPass {
    int M, T, first;
    double *re, *im;
    fftw_plan plan;
    std::vector<double> coeff;
    std::vector<uint8_t> bytes;

    explicit FftwPass(char enable1600)
        : M(enable1600 == '0' ? kUsbValues / 4 : kUsbValues / 2),
          T(enable1600 == '0' ? 854 : 1706),
          first(enable1600 == '0' ? 170 : 341),
          re(fftw_alloc_real(size_t(M))),
          im(fftw_alloc_real(size_t(M))),
          plan(Plan(M, re, im)),
          coeff(size_t(M)),
          bytes(size_t(T)) {
        FftWindow(M, coeff.data());
    }
    ~FftwPass() {
        fftw_destroy_plan(plan);
        fftw_free(re);
        fftw_free(im);
    }
    // Split arrays carry no sign: re, im in this order is the forward transform.
    static fftw_plan Plan(int M, double* re, double* im) {
        fftw_iodim dim{M, 1, 1};
        return fftw_plan_guru_split_dft(1, &dim, 0, nullptr, re, im, re, im, FFTW_MEASURE);
    }
    void Run(const float* x) {
        FftApplyWindow(x, coeff.data(), M, re, im);
        fftw_execute(plan);
        FftLevelBytes(re, im, M, first, T, bytes.data());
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
