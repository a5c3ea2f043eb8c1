#pragma once
// The transceiver's USB I/Q stream and the remote spectrum computed from it.
// Everything here runs on the VYNRead thread, inside the transport's event
// handling; the stream state is process-wide because there is one stream.

#include <atomic>
#include <cstdint>

#include "core/works.h"
#include "trx/usb_transport.h"

constexpr int kUsbTransfers = 4;
constexpr int kUsbTransferBytes = 32768;
constexpr int kUsbValues = kUsbTransferBytes / 4;  // one float per 32-bit sample
constexpr uint8_t kUsbSampleEndpoint = 0x86;
constexpr unsigned kUsbTransferTimeoutMs = 2000;
constexpr int kUsbMaxErrors = 10;  // consecutive transfer errors tolerated

// What each transfer's callback is given.
struct UsbXferCtx {
    int index = 0;
    UsbXfer* xfer = nullptr;
    float values[kUsbValues]{};
    AInt* divide = nullptr;  // works.Divide
    works* w = nullptr;
    int count = kUsbValues;
    UsbTransport* transport = nullptr;
};

// Process-wide stream state.
extern std::atomic<int> status_usb_open;  // 1 while the device is open
extern float globalOffset, lpOffset, attOffset;  // calibration, dB
extern float recalc;                             // linear level factor
extern std::atomic<int> err_counter;             // consecutive transfer errors
extern int divide;                               // spectrum countdown
extern std::atomic<bool> usbStreamEnding;       // transfers are not resubmitted
extern UsbTransport* dev_handle;                 // the stream's transport while it runs

void VYNRead(works* w);
void cb_in(UsbXfer* xfer);
// Spectrum of one transfer of n = 8192 values; sent while a client is connected.
void fftCalc(const float* x, int n, works* w);
// The failure path: alarm 5, EnableFFT "0", RemoteFail; the device is
// closed by the thread once its event handling is left.
void ExitVynread(works* w);

// The spectrum bytes of one transfer (854 or 1706 by Enable1600) into out
// (room for 4096); their number, or 0 when the tables cannot be had.
int SpectrumBytes(const float* x, int n, works* w, uint8_t* out);
// The spectra computed so far, and a copy of the last one (its length).
long UsbSpectrumCount();
int LastUsbSpectrum(uint8_t* out, int room);
