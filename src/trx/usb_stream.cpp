// The completion callback of the sample transfers: calibrated floats, the
// spectrum countdown, the error count and the resubmission.

#include <atomic>
#include <cmath>

#include "core/log.h"
#include "trx/extio.h"
#include "trx/ser_params.h"
#include "trx/vynread.h"

namespace {

constexpr int kSerLpControl = 39;  // the transceiver's LP control, on when >= 1

// The EXT IO link's copy of the status block, taken under its lock.
bool LpControlOn(works* w) {
    SerParams p{};
    getParameters(&p, w);
    return p.P[kSerLpControl] >= 1;
}

// One value per delivered sample; the rest of the buffer is cleared, so a
// short transfer is never mixed with an older one's samples.
void Convert(UsbXferCtx* c, const UsbXfer* x) {
    UsbStreamState& u = c->w->usb;
    const float L = LpControlOn(c->w) ? u.lpOffset.load() : 0.0f;
    const float recalc = std::pow(10.0f, (21.4f - u.globalOffset + L) / 20.0f);
    u.recalc = recalc;
    int n = x->actualLength / 4;
    if (n > c->count) n = c->count;
    const float scale = recalc / 2.0f / (1024.0f * 1024.0f * 1024.0f);
    for (int i = 0; i < n; ++i) {
        const uint8_t* b = x->buffer + 4 * i;
        const int32_t s = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
        c->values[i] = float(s) * scale;
    }
    for (int i = n; i < c->count; ++i) c->values[i] = 0.0f;
}

void OnCompleted(UsbXferCtx* c, const UsbXfer* x) {
    works* w = c->w;
    std::atomic<int>& divide = w->usb.divide;
    w->usb.err_counter = 0;
    if (w->setup->SpectrumOn.load() == '0') return;
    Convert(c, x);
    // A Divide of 0 or below would never count down to a spectrum again.
    const int setting = c->divide ? c->divide->load() : 1;
    const int d = setting < 1 ? 1 : setting;
    // A new, smaller divider counts from itself at once: the countdown of a
    // huge one would otherwise hold the spectrum back for good.
    if (divide > d) divide = d;
    if (--divide > 0) return;
    divide = d;
    if (w->wsConnected == 1) fftCalc(c->values, c->count, w);
}

const char* FailureText(UsbXferStatus s) {
    switch (s) {
    case UsbXferStatus::TimedOut:
        return "CB result: Timedout %d\n";
    case UsbXferStatus::Cancelled:
        return "CB result: Cancelled %d\n";
    case UsbXferStatus::Stall:
        return "CB result: Stalled %d\n";
    case UsbXferStatus::NoDevice:
        return "CB result: Nodevice %d\n";
    case UsbXferStatus::Overflow:
        return "CB result: Overflowed %d\n";
    default:
        return "CB result: Error %d\n";
    }
}

}  // namespace

void cb_in(UsbXfer* x) {
    auto* c = static_cast<UsbXferCtx*>(x->userData);
    UsbStreamState& u = c->w->usb;
    if (x->status == UsbXferStatus::Completed) {
        OnCompleted(c, x);
    } else {
        LogError(FailureText(x->status), c->index);
        ++u.err_counter;
    }
    // While the stream is taken down, the transfers come back for good.
    if (u.usbStreamEnding) return;
    if (u.err_counter > kUsbMaxErrors) {
        LogError("libusb_err_counter (%d), %s:%d\n", u.err_counter.load(), __FILE_NAME__, __LINE__);
        return;
    }
    const int r = c->transport->Submit(x);
    if (r < 0) {
        LogError("libusb_submit_transfer failed (%d)  %s:%d\n", r, __FILE_NAME__, __LINE__);
        ExitVynread(c->w);
    }
}
