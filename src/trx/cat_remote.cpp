// What remote operation needs of the transceiver: on the USB bus, its CAT
// port answering, its USB sound device present.

#include <mutex>
#include <string>

#include "core/log.h"
#include "core/platform.h"
#include "core/works.h"
#include "trx/cat_bridge.h"
#include "trx/cat_link.h"
#include "trx/usb_device.h"

namespace {
constexpr const char* kSoundId = "0d8c:01af";
constexpr const char* kSoundVendor = "0d8c";
constexpr size_t kLineMax = 256;
constexpr int kNotStarted = -1;

// Lines of the device list that contain `id`; -1 when the list could not be
// started, -2 when it failed. The filter runs here, no shell pipeline.
int CountUsbLines(const char* id, bool list) {
    int count = 0;
    const int status = Runner().ReadLines("lsusb", kStatusLimit, kLineMax, [&](const std::string& line) {
        if (line.find(id) == std::string::npos) return true;
        if (list) Trace("----------------- %s\n", line.c_str());
        ++count;
        return true;
    });
    if (status == kNotStarted) return -1;
    return status == 0 ? count : -2;
}
}  // namespace

int VerifyAudioVYN(works* w) {
    (void)w;
    const int n = CountUsbLines(kSoundId, false);
    if (n == -1) Trace("Error opening pipe.\n");
    return n > 0 ? n : 0;
}

int Get_AudioVYN(works* w) {
    (void)w;
    const int n = CountUsbLines(kSoundVendor, true);
    if (n == -1) Trace("Error opening pipe.\n");
    if (n == -2) Trace(" Error!\n");
    return n > 0 ? n : 0;
}

int Find_Remote_Settings(works* w) {
    if (!VynOnUsb(w)) return 1;
    // A running bridge already holds the answering port; probing it again
    // would take the transceiver's answers away from the bridge.
    if (w->catBridge.status_cat == 0 && VerifyCAT(w) != 0) {
        Trace("---CAT: Unable to open device %s\n", CatPortName(w).c_str());
        return 2;
    }
    return VerifyAudioVYN(w) >= 1 ? 0 : 3;
}
