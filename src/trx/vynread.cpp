// The VYNRead thread: finds and claims the transceiver's USB interface,
// reads its calibration, keeps four sample transfers in flight and handles
// their completions until the stream is switched off or fails.

#include "trx/vynread.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "amp/alarms.h"
#include "core/log.h"
#include "core/platform.h"
#include "trx/usb_device.h"

namespace {

// In the USB request type byte, 0xC0 means device to host, vendor-defined, addressed to the
// device.
constexpr uint8_t kVendorIn = 0xC0;
// The Part's requests wait for ever; a bound keeps a dead device from
// holding the thread past shutdown.
constexpr unsigned kControlTimeoutMs = 2000;
constexpr const char* kHello = "Operations init quex-comms version 1.0\n";

// About 256 KiB in all: four buffers of 32768 bytes and, in the contexts, four times 8192 floats.
struct Stream {
    UsbXferCtx ctx[kUsbTransfers];
    uint8_t buffers[kUsbTransfers][kUsbTransferBytes];
};

int Control(UsbTransport& t, uint8_t request, uint16_t value, uint16_t index, void* data, uint16_t length) {
    return t.ControlIn(kVendorIn, request, value, index, static_cast<uint8_t*>(data), length, kControlTimeoutMs);
}

// Takes the first device with the vendor's id; the loop runs on to log the others, and one
// unreadable descriptor fails the whole search. The model is judged later from *product, set only
// on success.
bool FindAndOpen(works* w, UsbTransport& t, uint16_t* product) {
    int r = t.Init(3);
    if (r < 0) {
        LogError("Init Error %d\n", r);
        return false;
    }
    std::vector<UsbDevInfo> devs;
    if (t.ListDevices(devs) < 0) {
        LogError("Get Device Error\n");
        return false;
    }
    // The list's size stands for "none found", so an empty list ends in the same error as one
    // without a match.
    size_t found = devs.size();
    for (size_t i = 0; i < devs.size(); ++i) {
        const UsbDevInfo& d = devs[i];
        if (d.descResult < 0) {
            LogError("Get Device Descriptor %d %d\n", int(i), d.descResult);
            return false;
        }
        LogInfo("%d vid %04x pid %04x %d\n", int(i), d.vendor, d.product, d.bus);
        if (found == devs.size() && d.vendor == kVynUsbVendor) found = i;
    }
    if (found == devs.size()) {
        LogError("Cannot find KRT Device\n");
        return false;
    }
    if (t.Open(found) < 0) {
        LogError("Cannot open KRT Device\n");
        return false;
    }
    LogInfo("KRT Device Opened\n");
    w->usb.status_usb_open = 1;
    *product = devs[found].product;
    return true;
}

// A failed detach is not an error by itself: whether the interface can be claimed decides.
bool Claim(UsbTransport& t) {
    if (t.KernelDriverActive(0) == 1) {
        LogInfo("Kernel Driver Active\n");
        if (t.DetachKernelDriver(0) == 0) LogInfo("Kernel Driver Detached\n");
    }
    if (t.ClaimInterface(0) < 0) {
        LogError("Cannot claim Interface\n");
        return false;
    }
    LogInfo("Interface claimed\n");
    return true;
}

// Only the serial number is required; a failed version read is logged and the start goes on.
bool ReadIdentity(UsbTransport& t) {
    uint8_t v[2]{};
    if (Control(t, 0xFF, 0, 0, v, 2) <= 0)
        LogError("USB Driver Version read failed\n");
    else
        LogInfo("USB Driver Version: %d.%d\n", v[0], v[1]);
    uint8_t hw[2]{};
    if (Control(t, 0xA2, 0x404C, 0x0151, hw, 2) == 2)
        LogInfo("HW Version: %d.%d\n", hw[0], hw[1]);
    else
        LogError("HW Version read failed\n");
    // One byte more than the 32 requested, so the last zero always ends the string for the log.
    char serial[33]{};
    const int r = Control(t, 0xA2, 0x4000, 0x0151, serial, 32);
    if (r != 32) {
        LogError("Serial read failed (%d)\n", r);
        return false;
    }
    LogInfo("Serial: %-s\n", serial);
    return true;
}

// The product id names the model; only the transceiver streams.
bool ModelAccepted(uint16_t product) {
    if (product == kVynUsbProduct) {
        LogInfo("KRT VYN\n");
        return true;
    }
    if (product == kR2UsbProduct)
        LogError("KRT R2\n");
    else if (product == kR1UsbProduct)
        LogError("KRT R1\n");
    else
        LogError("KRT model %04x unknown\n", product);
    return false;
}

// The four bytes land directly in the float, so the device has to send it in the host's own
// format. *out changes only after a full read; on failure the earlier value stays.
bool ReadOffset(UsbTransport& t, uint16_t value, std::atomic<float>* out, const char* ok, const char* failed) {
    float f = 0;
    const int r = Control(t, 0xA2, value, 0x0151, &f, 4);
    if (r != 4) {
        LogError(failed, r);
        return false;
    }
    *out = f;
    LogInfo(ok, double(f));
    return true;
}

// Has to run before the first transfer is submitted, since the callback scales samples with these
// offsets. A missing offset stops the start, whereas the FIFO and SYN requests only log their
// failures.
bool Calibrate(works* w, UsbTransport& t) {
    UsbStreamState& u = w->usb;
    if (!ReadOffset(t, 0x4028, &u.globalOffset, "Global Offset: %f\n", "Global Offset failed (%d)\n") ||
        !ReadOffset(t, 0x402C, &u.lpOffset, "LP Offset: %f\n", "LP Offset failed (%d)\n") ||
        !ReadOffset(t, 0x4030, &u.attOffset, "ATT Offset: %f\n", "ATT Offset failed (%d)\n"))
        return false;
    uint8_t b = 0;
    int r = Control(t, 0xE1, 0, 0xE900, &b, 1);
    if (r == 1)
        LogInfo("Stop FIFO\n");
    else
        LogError("Stop FIFO failed (%d)\n", r);
    r = Control(t, 0xE1, 0, 0xE800, &b, 1);
    if (r == 1)
        LogInfo("Init FIFO\n");
    else
        LogError("Init FIFO failed (%d)\n", r);
    // Cleared so that a byte left by the requests above cannot pass for the 0xE9 reply.
    b = 0;
    r = Control(t, 0xE1, 1, 0xE900, &b, 1);
    if (r != 1 || b != 0xE9) LogError("Enable SYN failed (%d %02X)\n", r, b);
    LogInfo("SYN Enabled\n");
    return true;
}

// Works in two passes, so a failed allocation leaves nothing in flight. If a submit fails, say the
// third, the two before it are still pending and the caller's ExitVynread takes them back through
// Close.
bool StartTransfers(works* w, UsbTransport& t, Stream& s) {
    for (int i = 0; i < kUsbTransfers; ++i) {
        UsbXfer* x = t.AllocTransfer();
        if (!x) {
            LogError("libusb_alloc_transfer failed\n");
            return false;
        }
        UsbXferCtx& c = s.ctx[i];
        c.index = i;
        c.xfer = x;
        // A pointer, not a copy: a changed divider counts from the next completed transfer on.
        c.divide = &w->Divide;
        c.w = w;
        c.count = kUsbValues;
        c.transport = &t;
        *x = UsbXfer{kUsbSampleEndpoint,
                     kUsbTransferTimeoutMs,
                     s.buffers[i],
                     kUsbTransferBytes,
                     0,
                     UsbXferStatus::Completed,
                     cb_in,
                     &c};
    }
    LogInfo("libusb_alloc_transfer succedeed\n");
    for (UsbXferCtx& c : s.ctx) {
        const int r = t.Submit(c.xfer);
        if (r < 0) {
            LogError("libusb_submit_transfer failed (%d)\n", r);
            return false;
        }
    }
    LogInfo("libusb_submit_transfer succedeed\n");
    LogInfo("SYN transfer starting\n");
    return true;
}

// The steps run in this order and stop at the first failure; cleanup is left to VYNRead. The
// device list is freed only after Open, which picks the device by its index there.
bool Setup(works* w, UsbTransport& t, Stream& s) {
    uint16_t product = 0;
    if (!FindAndOpen(w, t, &product) || !Claim(t) || !ReadIdentity(t) || !ModelAccepted(product)) return false;
    LogInfo("Device caught\n");
    t.FreeDeviceList();
    LogInfo("libusb devices list freed\n");
    return Calibrate(w, t) && StartTransfers(w, t, s);
}

// An error from HandleEvents is printed but does not end the loop; the last result is returned.
// Ten transfer errors in a row are tolerated, the eleventh ends it, the same limit at which cb_in
// stops resubmitting.
int EventLoop(works* w, UsbTransport& t) {
    int r = 0;
    while (w->Run && IsOn(w->setup->EnableFFT) && w->usb.err_counter <= kUsbMaxErrors) {
        // Tells CloseUsb that a callback may be running, so the transport is not closed underneath
        // its own event handling.
        w->usb.inEvents = true;
        r = t.HandleEvents();
        w->usb.inEvents = false;
        if (r != 0) {
            std::printf("%d.", r);
            std::fflush(stdout);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return r;
}

void CloseUsb(works* w) {
    UsbStreamState& u = w->usb;
    UsbTransport* t = u.dev_handle;
    if (!t || u.inEvents) return;
    // Set before Close, whose cancelled transfers may still run cb_in, which would otherwise
    // submit them again.
    u.usbStreamEnding = true;
    t->Close();
    u.status_usb_open = 0;
}

}  // namespace

// When cb_in calls this, CloseUsb returns at once because events are being handled. EnableFFT '0'
// then ends EventLoop, and VYNRead, seeing exitRaised, calls it again to close the device.
void ExitVynread(works* w) {
    w->usb.exitRaised = true;
    AddErrore(w, kAlarmRemoteUsb);
    w->setup->EnableFFT = '0';
    w->RemoteFail = 1;
    CloseUsb(w);
}

void VYNRead(works* w) {
    LogInfo("%s", kHello);
    Trace("%s", kHello);
    UsbStreamState& u = w->usb;
    // This state outlives the thread's run, so each start resets it: a usbStreamEnding left true
    // would keep every transfer from being resubmitted.
    u.status_usb_open = 0;
    u.err_counter = 0;
    u.divide = 1;
    u.usbStreamEnding = false;
    u.exitRaised = false;
    std::unique_ptr<UsbTransport> t = ThePlatform().makeUsb();
    auto s = std::make_unique<Stream>();  // the callbacks use it until the transport is closed
    // Set before Setup, because a failed start closes the device through this pointer.
    u.dev_handle = t.get();
    if (!Setup(w, *t, *s)) {
        ExitVynread(w);
    } else {
        const int r = EventLoop(w, *t);
        LogInfo("libusb_handle events completed (%d)\n", r);
        LogInfo("%s Operations end\n", __FILE_NAME__);
        // Switched off (remote stop, shutdown) is no failure: only errors raise the alarm.
        if (u.exitRaised || u.err_counter > kUsbMaxErrors)
            ExitVynread(w);
        else
            CloseUsb(w);
    }
    // Cleared before the transport is destroyed on return, so the record keeps no dangling
    // pointer.
    u.dev_handle = nullptr;
}
