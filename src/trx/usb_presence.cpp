// Whether the transceiver is on the USB bus, asked through the platform's
// USB transport (libusb on the board, the listed devices in simulation).

#include <vector>

#include "core/platform.h"
#include "trx/usb_device.h"
#include "trx/usb_transport.h"

bool VynOnUsb(works* w) {
    (void)w;
    std::unique_ptr<UsbTransport> t = ThePlatform().makeUsb();
    std::vector<UsbDevInfo> devs;
    bool found = false;
    if (t->Init(3) == 0 && t->ListDevices(devs) >= 0)
        for (const UsbDevInfo& d : devs)
            if (d.descResult == 0 && d.vendor == kVynUsbVendor && d.product == kVynUsbProduct) found = true;
    t->Close();
    return found;
}
