#pragma once
// The USB seam of the sample stream: just the calls the stream makes, in the
// USB library's own terms. The board drives the library; the simulation
// answers the control requests itself and completes transfers of synthetic
// I/Q samples at the radio's pace. Either way completions run the transfer's
// callback from inside HandleEvents, on the calling thread.

#include <cstdint>
#include <memory>
#include <vector>

enum class UsbXferStatus { Completed, Error, TimedOut, Cancelled, Stall, NoDevice, Overflow };

struct UsbXfer {
    uint8_t endpoint = 0;
    unsigned timeoutMs = 0;
    uint8_t* buffer = nullptr;
    int length = 0;        // bytes asked for
    int actualLength = 0;  // bytes delivered
    UsbXferStatus status = UsbXferStatus::Completed;
    void (*callback)(UsbXfer*) = nullptr;
    void* userData = nullptr;
};

// One attached device as its descriptor describes it.
struct UsbDevInfo {
    int descResult = 0;  // 0, or the error of reading the descriptor
    uint16_t vendor = 0, product = 0;
    int bus = 0;
};

class UsbTransport {
public:
    virtual ~UsbTransport() = default;
    // Negative results are the USB library's error codes.
    virtual int Init(int debugLevel) = 0;
    // Fills `out` with the attached devices; their number or an error.
    virtual int ListDevices(std::vector<UsbDevInfo>& out) = 0;
    virtual int Open(size_t index) = 0;
    virtual void FreeDeviceList() = 0;
    virtual int KernelDriverActive(int iface) = 0;  // 1 when a driver holds it
    virtual int DetachKernelDriver(int iface) = 0;
    virtual int ClaimInterface(int iface) = 0;
    // A device-to-host control request; the bytes received or an error.
    virtual int ControlIn(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                          uint16_t length, unsigned timeoutMs) = 0;
    // A transfer owned by the transport until Close; nullptr when none can be had.
    virtual UsbXfer* AllocTransfer() = 0;
    virtual int Submit(UsbXfer* xfer) = 0;
    // Runs the callbacks of the transfers that completed; 0 or an error.
    virtual int HandleEvents() = 0;
    // Takes back the transfers still in flight (their callbacks may run
    // once more, with Cancelled), frees them, releases and closes the
    // device and the library. Safe to call in any state.
    virtual void Close() = 0;
};

// The board library's and the simulation library's transports.
std::unique_ptr<UsbTransport> MakeBoardUsbTransport();
std::unique_ptr<UsbTransport> MakeSimUsbTransport();
