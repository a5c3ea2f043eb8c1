// The remote-service and software-update rows. The board commands they run
// (the marker removal, the update scripts, the remote-service shell) take
// seconds or more: they run as long panel actions, which refuse the keys
// pressed meanwhile.

#include "core/log.h"
#include "core/platform.h"
#include "core/wake.h"
#include "core/works.h"
#include "system/lan_info.h"
#include "system/remote_service.h"
#include "system/update.h"
#include "ui/edit_rows.h"
#include "ui/editing.h"
#include "ui/long_action.h"

namespace {
// Runs the update the state calls for; false when none ran or it failed.
bool RunUpdate(works* w) {
    int result = 0;
    if (w->StatoService & kServiceRemote) {
        Trace("!!!!!!!!!!!!!!!!!!!Start SERVICE AGG UI...\n");
        result = ReadSystemGetpack2();
        w->UpdateResult = uint8_t(result);  // -1 shows as 255
        Trace("!!!!!!!!!!!!!!!!!!!AGG SW SERVICE end: exit %i\n", result);
    } else if (w->UpdateState == 1) {
        Trace("!!!!!!!!!!!!!!!!!!!Start AGG UI...\n");
        result = ReadSystemGetpack();
        w->UpdateResult = uint8_t(result);  // -1 shows as 255
        Trace("!!!!!!!!!!!!!!!!!!!AGG SW end: exit %i\n", result);
    } else {
        return false;
    }
    return result == 0;
}

void SoftwareUpdate(works* w) {
    w->UpdateResult = 0;
    w->AlertFlags |= kAlertUpdate;
    DeleteLastGoodLink();
    Pause(w, 2000);
    if (!RunUpdate(w)) return;
    Trace("!!!!!!!!!!!!!!!!!!!AGG SW Wait 5s to exit... %i\n", int(w->UpdateResult));
    Pause(w, 5000);
    const int status = Runner().Run("/sbin/reboot", kSystemLimit);
    if (status != 0) LogError("update: reboot failed (%d)", status);
}

void RemoteService(works* w) {
    RemoteConnection(w);
    Trace("Start REMOTE SRV\n");
}
}  // namespace

int EditRemoteServiceRow(works* w, int action) {
    if (action != kEditEnter) {
        w->StatoService ^= kServiceRemote;
    } else if (w->StatoService & kServiceRemote) {
        // The shell runs until the technician ends it; the panel refuses keys until then.
        RunLongAction(w, BusyKeys::kRefuse, RemoteService);
    }
    return 0;
}

int EditSoftwareUpdateRow(works* w, int action) {
    if (action != kEditEnter) {
        if (w->StatoService & kServiceSwArmed) {
            w->StatoService &= uint8_t(~kServiceSwArmed);
        } else {
            DeleteLastGoodLink();
            w->StatoService |= kServiceSwArmed;
        }
        return 0;
    }
    if (AmplifierBusy(w)) {
        w->AlertFlags |= kAlertLocked;
    } else if (!(w->StatoService & kServiceSwArmed)) {
        w->AlertFlags &= uint8_t(~kAlertUpdate);
    } else {
        // Keys pressed during an update are refused, not kept: one kept ENTER
        // would start the update again after a failed one.
        RunLongAction(w, BusyKeys::kRefuse, SoftwareUpdate);
    }
    return 0;
}
