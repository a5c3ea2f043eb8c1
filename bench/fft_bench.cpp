// The remote spectrum's FFT beside FFTW used as it is fastest: interleaved
// complex values, out of place, planned once beforehand. Two measures each
// way: the transform alone, and the whole spectrum job of one USB transfer
// (the window, the forward transform, the dB bytes with the lowest
// frequency first and the bins the client's frame carries).

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <cstdint>
#include <cstring>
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
        x[2 * i] = 0.3f * std::cos(0.21f * float(i)) + noise;
        x[2 * i + 1] = 0.3f * std::sin(0.21f * float(i)) - noise;
    }
    return x;
}

// The transform size, the bytes sent and the first bin of each setting.
struct Size {
    int M, T, first;
    explicit Size(char enable1600)
        : M(enable1600 == '0' ? kUsbValues / 4 : kUsbValues / 2),
          T(enable1600 == '0' ? 854 : 1706),
          first(enable1600 == '0' ? 170 : 341) {}
};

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

// Our transform on the windowed transfer; it works in place, so each
// transform starts from a copy of its input.
void BM_Transform(benchmark::State& state, char enable1600) {
    const Size z(enable1600);
    const std::vector<float> x = Transfer();
    std::vector<double> coeff(size_t(z.M)), co(size_t(z.M / 2)), si(size_t(z.M / 2));
    FftWindow(z.M, coeff.data());
    FftTwiddles(z.M, co.data(), si.data());
    auto plan = std::make_unique<FftPlan>();
    FftPlanFor(z.M, co.data(), si.data(), plan.get());
    std::vector<double> re0(size_t(z.M)), im0(size_t(z.M)), re(size_t(z.M)), im(size_t(z.M));
    FftApplyWindow(x.data(), coeff.data(), z.M, re0.data(), im0.data());
    for (auto _ : state) {
        std::memcpy(re.data(), re0.data(), re.size() * sizeof(double));
        std::memcpy(im.data(), im0.data(), im.size() * sizeof(double));
        FftForward(re.data(), im.data(), *plan);
        benchmark::DoNotOptimize(re.data());
        benchmark::DoNotOptimize(im.data());
    }
}

// FFTW's double-precision transform, interleaved and out of place, planned
// once with measurements; the window and the level byte are the functions
// fftCalc uses.
struct FftwPass {
    Size z;
    fftw_complex *in, *out;
    fftw_plan plan;
    std::vector<double> coeff;
    std::vector<uint8_t> bytes;

    explicit FftwPass(char enable1600)
        : z(enable1600),
          in(fftw_alloc_complex(size_t(z.M))),
          out(fftw_alloc_complex(size_t(z.M))),
          plan(fftw_plan_dft_1d(z.M, in, out, FFTW_FORWARD, FFTW_MEASURE)),
          coeff(size_t(z.M)),
          bytes(size_t(z.T)) {
        FftWindow(z.M, coeff.data());
    }
    ~FftwPass() {
        fftw_destroy_plan(plan);
        fftw_free(in);
        fftw_free(out);
    }
    void Window(const float* x) {
        for (int i = 0; i < z.M; ++i) {
            in[i][0] = double(x[2 * i]) * coeff[size_t(i)];
            in[i][1] = double(x[2 * i + 1]) * coeff[size_t(i)];
        }
    }
    void Transform() {
        fftw_execute(plan);
        benchmark::DoNotOptimize(out);
    }
    void Levels() {
        for (int j = 0; j < z.T; ++j) {
            const int pos = z.first + 2 * j;
            const int k = pos < z.M / 2 ? pos + z.M / 2 : pos - z.M / 2;
            bytes[size_t(j)] = FftLevelByte(out[k][0], out[k][1], z.M);
        }
        benchmark::DoNotOptimize(bytes.data());
    }
};

void BM_FftwTransform(benchmark::State& state, char enable1600) {
    FftwPass f(enable1600);
    const std::vector<float> x = Transfer();
    f.Window(x.data());
    for (auto _ : state) f.Transform();
}

void BM_FftwJob(benchmark::State& state, char enable1600) {
    FftwPass f(enable1600);
    const std::vector<float> x = Transfer();
    for (auto _ : state) {
        f.Window(x.data());
        f.Transform();
        f.Levels();
    }
}
}  // namespace

void RegisterFftBenchmarks() {
    for (char e : {'0', '1'}) {
        const std::string points = e == '0' ? " 2048" : " 4096", bins = e == '0' ? " 854" : " 1706";
        benchmark::RegisterBenchmark(("fft/transform" + points).c_str(), BM_Transform, e)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("fft/FFTW transform" + points).c_str(), BM_FftwTransform, e)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("fft/fftCalc" + bins).c_str(), BM_FftCalc, e)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("fft/FFTW job" + bins).c_str(), BM_FftwJob, e)->Unit(benchmark::kMicrosecond);
    }
}
