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

// The trailing () zero-fills the array, and nothrow turns a lack of memory into a logged null
// result instead of an exception.
template <typename T>
std::unique_ptr<T[]> Alloc(int n, const char* what) {
    std::unique_ptr<T[]> p(new (std::nothrow) T[n]());
    if (!p) LogError("error allocating %s buffer", what);
    return p;
}

// Stops at the first failure with allocated still false, so the next call starts over and each
// assignment frees what the earlier try had obtained.
bool AllocTables(UsbSpectrum& t) {
    if (t.allocated) return true;
    if (!(t.fftr = Alloc<double>(kPoints, "fftr")) || !(t.ffti = Alloc<double>(kPoints, "ffti")) ||
        !(t.fftoutdec = Alloc<uint8_t>(kUsbSpectrumRoom, "fftoutdec")) || !(t.co = Alloc<double>(kPoints / 2, "co")) ||
        !(t.si = Alloc<double>(kPoints / 2, "si")) || !(t.coeff = Alloc<double>(kPoints, "coeff")) ||
        !(t.plan = Alloc<FftPlan>(1, "plan")))
        return false;
    t.allocated = true;
    return true;
}

// The last spectrum, for readers on other threads.
void Publish(UsbSpectrum& t, const uint8_t* s, int n) {
    // Bytes, length and count change under one lock, so a reader cannot pair one spectrum's length
    // with another's bytes.
    std::lock_guard<std::mutex> lock(t.lastMut);
    std::memcpy(t.last, s, size_t(n));
    t.lastLen = n;
    ++t.spectra;
}

}  // namespace

int SpectrumBytes(const float* x, int n, works* w, uint8_t* out) {
    UsbSpectrum& t = w->usb.spectrum;
    if (n < kUsbValues || !AllocTables(t)) return 0;
    const char wide = w->setup->Enable1600.load() == '0' ? '0' : '1';
    // M counts I/Q pairs: the narrow setting transforms only the first half of the transfer.
    const int M = wide == '0' ? n / 4 : n / 2;
    // The plan is derived from co and si, so it comes last. Only the switch triggers a rebuild, so
    // n must stay the same between calls.
    if (wide != t.oldEnable1600) {
        t.oldEnable1600 = wide;
        FftWindow(M, t.coeff.get());
        FftTwiddles(M, t.co.get(), t.si.get());
        FftPlanFor(M, t.co.get(), t.si.get(), t.plan.get());
    }
    FftApplyWindow(x, t.coeff.get(), M, t.fftr.get(), t.ffti.get());
    FftForward(t.fftr.get(), t.ffti.get(), t.plan[0]);
    // Every second bin is taken: with M = 4096, positions 341 to 341 + 2 * 1705 = 3751, around the
    // centre at 2048.
    const int T = wide == '0' ? 854 : 1706;
    FftLevelBytes(t.fftr.get(), t.ffti.get(), M, wide == '0' ? 170 : 341, T, out);
    return T;
}

void fftCalc(const float* x, int n, works* w) {
    UsbSpectrum& t = w->usb.spectrum;
    // Must come first: the fftoutdec pointer passed below is fetched before SpectrumBytes runs and
    // would be null on the first call.
    if (!AllocTables(t)) {
        ExitVynread(w);
        return;
    }
    const int T = SpectrumBytes(x, n, w, t.fftoutdec.get());
    if (T == 0) return;
    Publish(t, t.fftoutdec.get(), T);
    if (w->wsConnected == 1) sendWebSockSerSpectrFrame(w, t.fftoutdec.get(), T);
}

long UsbSpectrumCount(works* w) {
    UsbSpectrum& t = w->usb.spectrum;
    std::lock_guard<std::mutex> lock(t.lastMut);
    return t.spectra;
}

int LastUsbSpectrum(works* w, uint8_t* out, int room) {
    UsbSpectrum& t = w->usb.spectrum;
    std::lock_guard<std::mutex> lock(t.lastMut);
    // A small room cuts off the highest frequencies, since the lowest come first.
    const int n = t.lastLen < room ? t.lastLen : room;
    std::memcpy(out, t.last, size_t(n));
    return n;
}
