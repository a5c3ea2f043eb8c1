#pragma once
// The transceiver's USB I/Q stream and the remote spectrum computed from it.
// Everything here runs on the VYNRead thread, inside the transport's event
// handling; the stream's state is the record's usb (trx/usb_stream_state.h).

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
// The spectra computed so far on this record, and a copy of the last one (its length).
long UsbSpectrumCount(works* w);
int LastUsbSpectrum(works* w, uint8_t* out, int room);
