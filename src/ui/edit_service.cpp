// The service rows of the settings list: factory default, firmware update
// and switching the hardware off (the remote-service and software-update
// rows live with the update scripts). Their switches are never saved.

#include "amp/alarms.h"
#include "amp/commands.h"
#include "amp/link.h"
#include "amp/ring.h"
#include "config/banks.h"
#include "config/setup.h"
#include "core/init.h"
#include "core/log.h"
#include "core/works.h"
#include "ui/edit_rows.h"
#include "ui/editing.h"

namespace {
// The panel controller's command that switches the amplifier hardware off.
constexpr uint8_t kTinyPowerOff = 0x85;

// Temperature alarms that a factory default clears.
constexpr int kTemperatureAlarms[] = {kAlarmTemp1Cooled, kAlarmTemp1High,    kAlarmTemp2Cooled,
                                      kAlarmTemp2High,   kAlarmTemp1Warning, kAlarmTemp2Warning};

void FactoryDefault(works* w) {
    DeleteAllBankFiles(w);
    // The defaults also put Run back to 1; a stop asked for before the reset
    // must still stop the controller.
    const int32_t run = w->Run;
    InitGlobalVar(w);
    initSetup(w);
    writeSetup(w);
    readSetup(w);
    w->Run = run;
    VerifyTemperature(w);
    for (int code : kTemperatureAlarms) DeleteErrore(w, code);
    InitMicroCmd(w);
    LoadAllBankTable(w, w->NumBanco);
    w->IdxBanda = -1;
    w->FactoryArm = 0;
    Trace("factory default restored\n");
}

int FactoryDefaultRow(works* w, int action) {
    if (action != kEditEnter)
        w->FactoryArm = w->FactoryArm ? 0 : 1;
    else if (w->FactoryArm == 1)
        FactoryDefault(w);
    return 0;
}

void StartFirmwareUpdate(works* w) {
    if (!(w->StatoService & kServiceFwArmed)) {
        w->StatoService &= uint8_t(~kServiceFwRunning);
        return;
    }
    // MR1 resets the amplifier's micro into its programming mode.
    if (!IncPNTIn_CMDLinear(CMD_MR1, w)) {
        LogError("firmware update: the update reset was not queued");
        return;
    }
    Trace("Start AGGFW\n");
}

int FirmwareUpdateRow(works* w, int action) {
    if (action != kEditEnter) {
        w->StatoService ^= kServiceFwArmed;
        return 0;
    }
    if (AmplifierBusy(w)) {
        w->AlertFlags |= kAlertLocked;
        return 0;
    }
    StartFirmwareUpdate(w);
    return 0;
}

// Runs on the thread that drives the panel controller, so the command byte
// is handed over directly.
int PowerOffRow(works* w, int action) {
    if (action != kEditEnter)
        w->PowerOffSw = w->PowerOffSw ? 0 : 1;
    else if (w->PowerOffSw)
        w->CmdTiny = kTinyPowerOff;
    return 0;
}
}  // namespace

bool AmplifierBusy(works* w) { return Transmitting(w) || (w->StatoAmpl3 & kAmpl3Busy); }

int EditServiceRow(works* w, int row, int action) {
    switch (row) {
    case kRowFactoryDefault:
        return FactoryDefaultRow(w, action);
    case kRowRemoteService:
        return EditRemoteServiceRow(w, action);
    case kRowSoftwareUpdate:
        return EditSoftwareUpdateRow(w, action);
    case kRowFirmwareUpdate:
        return FirmwareUpdateRow(w, action);
    case kRowPowerOff:
        return PowerOffRow(w, action);
    default:
        return 0;
    }
}
