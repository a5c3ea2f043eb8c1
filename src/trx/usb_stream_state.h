#pragma once
// What the USB sample stream thread (VYNRead) keeps: the device and its
// calibration, the transfer bookkeeping of its callbacks and the spectrum
// tables. The thread and the callbacks it runs write it; tests and the
// spectrum's readers look at it from other threads, hence the atomics.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "trx/fft.h"

class UsbTransport;

// Room for the bytes of the widest spectrum, in whole "SP" chunks.
constexpr int kUsbSpectrumRoom = 4096;

// The tables of fftCalc, built on its first call and rebuilt when Enable1600
// changes; used by the stream thread only. The last spectrum is kept under
// lastMut for readers on other threads.
struct UsbSpectrum {
    bool allocated = false;
    char oldEnable1600 = 'x';  // neither setting, so the first call builds the tables
    std::unique_ptr<double[]> fftr, ffti, co, si, coeff;
    std::unique_ptr<FftPlan[]> plan;
    std::unique_ptr<uint8_t[]> fftoutdec;

    std::mutex lastMut;
    uint8_t last[kUsbSpectrumRoom]{};
    int lastLen = 0;
    long spectra = 0;  // spectra computed since the record was made
};

struct UsbStreamState {
    std::atomic<int> status_usb_open{0};  // 1 while the device is open
    // Calibration read from the device (dB) and the linear level factor.
    std::atomic<float> globalOffset{0}, lpOffset{0}, attOffset{0};
    std::atomic<float> recalc{1};
    std::atomic<int> err_counter{0};                 // consecutive transfer errors
    std::atomic<int> divide{1};                      // spectrum countdown
    std::atomic<bool> usbStreamEnding{false};        // transfers are not resubmitted
    std::atomic<UsbTransport*> dev_handle{nullptr};  // the stream's transport while it runs
    std::atomic<bool> inEvents{false};               // inside the transport's event handling
    std::atomic<bool> exitRaised{false};             // ExitVynread ran during this stream
    UsbSpectrum spectrum;
};
