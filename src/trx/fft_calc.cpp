// The remote spectrum of one USB transfer: window, FFT, dB bytes with the
// lowest frequency first, and the bins the client's frame carries.

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "core/log.h"
#include "remote/ws_frames.h"
#include "trx/fft.h"
#include "trx/vynread.h"

namespace {

constexpr int kPoints = kUsbValues / 2;  // the largest transform
static_assert(kPoints <= FftPlan::kMaxPoints);
constexpr int kSpectrumRoom = 4096;      // whole "SP" chunks fit

template <typename T>
std::unique_ptr<T[]> Alloc(int n, const char* what) {
    // The trailing () zeroes the array; nothrow turns a failed allocation into a logged null that
    // AllocTables can test.
    std::unique_ptr<T[]> p(new (std::nothrow) T[n]());
    if (!p) LogError("error allocating %s buffer", what);
    return p;
}

// Used by the VYNRead thread only.
bool allocated = false;
char oldEnable1600 = 'x';  // neither setting, so the first call builds the tables
std::unique_ptr<double[]> fftr, ffti, co, si, coeff;
std::unique_ptr<FftPlan[]> plan;
std::unique_ptr<uint8_t[]> fftoutdec;

// Stops at the first buffer that fails and leaves allocated false, so a later call starts over;
// assigning to the pointers frees what the earlier attempt got.
bool AllocTables() {
    if (allocated) return true;
    if (!(fftr = Alloc<double>(kPoints, "fftr")) || !(ffti = Alloc<double>(kPoints, "ffti")) ||
        !(fftoutdec = Alloc<uint8_t>(kSpectrumRoom, "fftoutdec")) ||
        !(co = Alloc<double>(kPoints / 2, "co")) || !(si = Alloc<double>(kPoints / 2, "si")) ||
        !(coeff = Alloc<double>(kPoints, "coeff")) || !(plan = Alloc<FftPlan>(1, "plan")))
        return false;
    allocated = true;
    return true;
}

// The last spectrum, for readers on other threads.
std::mutex lastMut;
uint8_t last[kSpectrumRoom];
int lastLen = 0;
long spectra = 0;

// n must not exceed kSpectrumRoom.
void Publish(const uint8_t* s, int n) {
    std::lock_guard<std::mutex> lock(lastMut);
    std::memcpy(last, s, size_t(n));
    lastLen = n;
    ++spectra;
}

}  // namespace

int SpectrumBytes(const float* x, int n, works* w, uint8_t* out) {
    if (n < kUsbValues || !AllocTables()) return 0;
    // Everything except '0' counts as wide. The setting is read once, so M, T and the first
    // position agree even if it changes during the call.
    const char wide = w->setup->Enable1600.load() == '0' ? '0' : '1';
    const int M = wide == '0' ? n / 4 : n / 2;
    // The tables depend on M but are rebuilt only when the setting flips, so n must stay the same
    // from call to call.
    if (wide != oldEnable1600) {
        oldEnable1600 = wide;
        FftWindow(M, coeff.get());
        FftTwiddles(M, co.get(), si.get());
        FftPlanFor(M, co.get(), si.get(), plan.get());
    }
    FftApplyWindow(x, coeff.get(), M, fftr.get(), ffti.get());
    FftForward(fftr.get(), ffti.get(), plan[0]);
    // Every second position is converted: 170 to 170 + 2 * 853 = 1876, or 341 to 341 + 2 * 1705 =
    // 3751 when wide. M has to be larger than that.
    const int T = wide == '0' ? 854 : 1706;
    FftLevelBytes(fftr.get(), ffti.get(), M, wide == '0' ? 170 : 341, T, out);
    return T;
}

void fftCalc(const float* x, int n, works* w) {
    // Tested here first because SpectrumBytes returns 0 both for missing tables and for a short
    // transfer, and the latter only skips this spectrum.
    if (!AllocTables()) {
        ExitVynread(w);
        return;
    }
    const int T = SpectrumBytes(x, n, w, fftoutdec.get());
    if (T == 0) return;
    Publish(fftoutdec.get(), T);
    if (w->wsConnected == 1) sendWebSockSerSpectrFrame(w, fftoutdec.get(), T);
}

long UsbSpectrumCount() {
    std::lock_guard<std::mutex> lock(lastMut);
    return spectra;
}

int LastUsbSpectrum(uint8_t* out, int room) {
    std::lock_guard<std::mutex> lock(lastMut);
    // 0 before the first spectrum; a smaller room keeps the low-frequency end.
    const int n = lastLen < room ? lastLen : room;
    std::memcpy(out, last, size_t(n));
    return n;
}
