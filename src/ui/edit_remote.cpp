// The remote-operation row: choosing Remote or Local, the test of the remote
// links before Remote may be chosen, and applying the choice on ENTER.

#include "ui/edit_remote.h"

#include <atomic>
#include <string>

#include "amp/alarms.h"
#include "core/log.h"
#include "core/platform.h"
#include "core/threads.h"
#include "core/works.h"
#include "ui/edit_rows.h"
#include "ui/editing.h"

namespace {
// Alarms of the remote prerequisites.
constexpr int kNotTested = -1;

// Devices of the transceiver's maker on the USB bus, each listed on the
// console; 0 when the list cannot be taken. The filter runs here rather than
// in a shell pipeline, so no shell is involved.
int CountTransceiverDevices() {
    int status = 0;
    const std::string out = Runner().Read("lsusb", kStatusLimit, &status);
    if (status != 0) {
        Trace(" Error!\n");
        return 0;
    }
    int count = 0;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(start, end - start);
        if (line.find("0d8c") != std::string::npos) {
            Trace("----------------- %s\n", line.c_str());
            count++;
        }
        start = end + 1;
    }
    return count;
}

int ProbeRemoteLinks(works* w) {
    const RemoteProbe probe = w->remoteProbe.load();
    if (probe) return probe(w);
    LogError("remote operation: the remote links cannot be tested in this build");
    return kNotTested;
}

void RaiseLinkAlarm(works* w, int failed) {
    switch (failed) {
    case 1:
        AddErrore(w, kAlarmRemoteUsb);
        break;
    case 2:
        AddErrore(w, kAlarmRemoteCat);
        break;
    case 3:
        AddErrore(w, kAlarmAudioRead);
        break;
    default:
        break;
    }
}

// From Local: Remote only when every prerequisite is there.
void ChooseRemote(works* w) {
    if (w->setup->EnableFFT != '0') {
        w->RemoteOn = 1;
        return;
    }
    const int i = ProbeRemoteLinks(w);
    const int j = CountTransceiverDevices();
    const char serial = w->setup->EnableSerial;
    Trace("j=%d i=%d enaser=%c\n", j, i, serial);
    if (i == 0 && serial == '1' && j != 0) {
        w->RemoteOn = 1;
        w->RemoteFail = 0;
        Trace("Remote GO!\n");
        return;
    }
    w->RemoteFail = 1;
    RaiseLinkAlarm(w, i);
    if (j == 0) AddErrore(w, kAlarmAudioMissing);
    if (serial != '1') AddErrore(w, kAlarmVynModeOff);
    Trace("Remote ERROR!\n");
}

void ApplyMode(works* w) {
    if (w->RemoteOn != 1) {
        ExitThreadRemote(w);
        return;
    }
    SwitchOnThread(w, w->setup->WebSocket);
    StartThreadCommRemote(w);
}
}  // namespace

void SetRemoteProbe(works* w, RemoteProbe probe) { w->remoteProbe = probe; }

int EditRemoteModeRow(works* w, int action) {
    if (!w->setup) return 0;
    if (action == kEditEnter)
        ApplyMode(w);
    else if (w->RemoteOn)
        w->RemoteOn = 0;
    else
        ChooseRemote(w);
    return 0;
}
