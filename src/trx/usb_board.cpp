// The board's USB transport on libusb-1.0.

#include <libusb.h>

#include <memory>
#include <vector>

#include "trx/usb_transport.h"

namespace {

// A transfer and the library's own record of it.
struct BoardXfer {
    // Callers hold only a pointer to this member; Find leads from it back to the whole record.
    UsbXfer x;
    libusb_transfer* t = nullptr;
    // Set by a successful Submit and cleared by Completed; Close frees t only while this is false.
    bool inFlight = false;
};

UsbXferStatus StatusOf(int s) {
    switch (s) {
    case LIBUSB_TRANSFER_COMPLETED:
        return UsbXferStatus::Completed;
    case LIBUSB_TRANSFER_TIMED_OUT:
        return UsbXferStatus::TimedOut;
    case LIBUSB_TRANSFER_CANCELLED:
        return UsbXferStatus::Cancelled;
    case LIBUSB_TRANSFER_STALL:
        return UsbXferStatus::Stall;
    case LIBUSB_TRANSFER_NO_DEVICE:
        return UsbXferStatus::NoDevice;
    case LIBUSB_TRANSFER_OVERFLOW:
        return UsbXferStatus::Overflow;
    default:
        return UsbXferStatus::Error;
    }
}

// Runs inside libusb's event handling, so inside HandleEvents. inFlight is cleared before the
// callback because the callback may submit the same transfer again; clearing it afterwards would
// hide that new submission from Close.
void LIBUSB_CALL Completed(libusb_transfer* t) {
    auto* b = static_cast<BoardXfer*>(t->user_data);
    b->inFlight = false;
    b->x.status = StatusOf(t->status);
    b->x.actualLength = t->actual_length;
    if (b->x.callback) b->x.callback(&b->x);
}

class BoardUsb : public UsbTransport {
public:
    ~BoardUsb() override { Close(); }

    int Init(int debugLevel) override {
        const int r = libusb_init(&ctx_);
        if (r < 0) {
            // A null context makes Close skip libusb_exit after a failed start.
            ctx_ = nullptr;
            return r;
        }
        libusb_set_option(ctx_, LIBUSB_OPTION_LOG_LEVEL, debugLevel);
        return 0;
    }

    int ListDevices(std::vector<UsbDevInfo>& out) override {
        out.clear();
        const ssize_t n = libusb_get_device_list(ctx_, &list_);
        if (n < 0) return int(n);
        for (ssize_t i = 0; i < n; ++i) {
            libusb_device_descriptor d{};
            UsbDevInfo info;
            // A device whose descriptor cannot be read is still listed, with zero ids and the
            // error in descResult, so that positions in out match those in list_, which Open
            // relies on.
            info.descResult = libusb_get_device_descriptor(list_[i], &d);
            info.vendor = d.idVendor;
            info.product = d.idProduct;
            info.bus = libusb_get_bus_number(list_[i]);
            out.push_back(info);
        }
        count_ = size_t(n);
        return int(n);
    }

    int Open(size_t index) override {
        // The index refers to the latest ListDevices result, so Open has to come before
        // FreeDeviceList.
        if (!list_ || index >= count_) return LIBUSB_ERROR_NOT_FOUND;
        return libusb_open(list_[index], &dev_handle_);
    }

    void FreeDeviceList() override {
        // The 1 also drops the list's reference on each device; an opened device stays valid
        // because its handle holds a reference of its own.
        if (list_) libusb_free_device_list(list_, 1);
        list_ = nullptr;
        count_ = 0;
    }

    int KernelDriverActive(int iface) override { return libusb_kernel_driver_active(dev_handle_, iface); }
    int DetachKernelDriver(int iface) override { return libusb_detach_kernel_driver(dev_handle_, iface); }

    int ClaimInterface(int iface) override {
        const int r = libusb_claim_interface(dev_handle_, iface);
        // Only the interface claimed last is remembered, and Close releases that one.
        if (r == 0) claimed_ = iface;
        return r;
    }

    int ControlIn(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint8_t* data, uint16_t length,
                  unsigned timeoutMs) override {
        return libusb_control_transfer(dev_handle_, requestType, request, value, index, data, length, timeoutMs);
    }

    UsbXfer* AllocTransfer() override {
        auto b = std::make_unique<BoardXfer>();
        // Zero isochronous packets, as Submit makes bulk transfers only. The record stays in
        // xfers_ until Close, so the caller reuses the pointer and never frees it.
        b->t = libusb_alloc_transfer(0);
        if (!b->t) return nullptr;
        xfers_.push_back(std::move(b));
        return &xfers_.back()->x;
    }

    int Submit(UsbXfer* x) override {
        BoardXfer* b = Find(x);
        if (!b) return LIBUSB_ERROR_INVALID_PARAM;
        // Filled anew at each submission, so changes the caller made to buffer, length or timeout
        // take effect. The buffer must stay valid until the transfer completes.
        libusb_fill_bulk_transfer(b->t, dev_handle_, x->endpoint, x->buffer, x->length, Completed, b, x->timeoutMs);
        const int r = libusb_submit_transfer(b->t);
        b->inFlight = r == 0;
        return r;
    }

    int HandleEvents() override {
        // Waits at most 100000 microseconds, 0.1 s, so a caller's loop regains control even when
        // no transfer completes.
        timeval tv{0, 100000};
        return libusb_handle_events_timeout_completed(ctx_, &tv, nullptr);
    }

    void Close() override {
        // Transfers are settled while the handle and context still exist, since their cancellation
        // is delivered through both; the context goes last. Every member is reset, so the
        // destructor can call Close again after an explicit one.
        CancelInFlight();
        for (auto& b : xfers_)
            if (!b->inFlight)
                libusb_free_transfer(b->t);
            else
                b.release();  // the library still owns it: leaking beats a use after free
        xfers_.clear();
        FreeDeviceList();
        if (dev_handle_) {
            if (claimed_ >= 0) libusb_release_interface(dev_handle_, claimed_);
            libusb_close(dev_handle_);
        }
        dev_handle_ = nullptr;
        claimed_ = -1;
        if (ctx_) libusb_exit(ctx_);
        ctx_ = nullptr;
    }

private:
    BoardXfer* Find(UsbXfer* x) {
        for (auto& b : xfers_)
            if (&b->x == x) return b.get();
        return nullptr;
    }

    bool AnyInFlight() const {
        for (const auto& b : xfers_)
            if (b->inFlight) return true;
        return false;
    }

    // A transfer must come back from the library before it is freed.
    void CancelInFlight() {
        // Cancelling is only a request: the transfer comes back later through Completed. NOT_FOUND
        // means it was not in progress, so there is nothing to wait for.
        for (auto& b : xfers_)
            if (b->inFlight && libusb_cancel_transfer(b->t) == LIBUSB_ERROR_NOT_FOUND) b->inFlight = false;
        // Up to 30 rounds of at most 0.1 s each bound the wait to about 3 s if a transfer does not
        // come back.
        for (int i = 0; i < 30 && AnyInFlight(); ++i) HandleEvents();
    }

    libusb_context* ctx_ = nullptr;
    libusb_device** list_ = nullptr;
    size_t count_ = 0;
    libusb_device_handle* dev_handle_ = nullptr;
    int claimed_ = -1;
    // Held by pointer so that growth of the vector leaves the records in place: callers keep the
    // address of x, and libusb keeps that of the record as user_data.
    std::vector<std::unique_ptr<BoardXfer>> xfers_;
};

}  // namespace

std::unique_ptr<UsbTransport> MakeBoardUsbTransport() { return std::make_unique<BoardUsb>(); }
