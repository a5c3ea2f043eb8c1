// Keys of the operating screen (Main) and of the status page.

#include <cstdint>

#include "amp/alarms.h"
#include "amp/commands.h"
#include "amp/ring.h"
#include "config/bank_select.h"
#include "config/banks.h"
#include "config/setup.h"
#include "core/log.h"
#include "core/works.h"
#include "ui/keys_states.h"
#include "ui/screens.h"

namespace {
constexpr int kStandBy = 4;
constexpr int kViews = 5;

// The bank may change only while the amplifier neither transmits nor is busy.
bool BankLocked(works* w) {
    return (w->StatoAmpl2 & (kAmpl2Transmitting | kAmpl2Alarm | kAmpl2AlarmLatch)) != 0 ||
           (w->StatoAmpl3 & kAmpl3Busy) != 0;
}

void OpenMemoryTable(works* w) {
    w->ViewFlags |= kViewMemoryTable;
    ShowPicture(w, "statusB");
    BackToMemoryTable(w);
}

void MemKey(works* w, const KeyEvent& e) {
    if (w->ViewFlags & kViewMemoryTable) {
        w->ViewFlags &= uint8_t(~kViewMemoryTable);
        SetWorkImg(w);
        return;
    }
    if (e.Long()) {
        OpenMemoryTable(w);
        return;
    }
    if (BankLocked(w)) {
        SetAlert(w, kAlertLocked);
        return;
    }
    Trace("BANCO %x\n", unsigned(w->StatoAmpl2));
    ChangeBanco(w);
    ClearAlert(w, kAlertLocked);
}

// 0, 2, 3, 5 dB and, while receiving, stand-by. An amplifier that is bypassed
// while RF is present is not switched: the change is refused with its alarm.
void AttenuatorKey(works* w) {
    const bool tx = Transmitting(w);
    const bool bypassed = w->ByPassAmpl == 1;
    if (tx && bypassed) {
        AddErrore(w, kAlarmCmdNotAvailable);
        return;
    }
    const uint8_t oldLbl = w->AttenuatorLbl, oldAtt = w->Attenuator;
    int lbl = oldLbl + 1;
    if (lbl > (tx ? kStandBy - 1 : kStandBy)) lbl = 0;
    w->AttenuatorLbl = uint8_t(lbl);
    bool queued = true;
    if (lbl < kStandBy) {
        w->Attenuator = uint8_t(lbl);
        queued = IncPNTIn_CMDLinear(CMD_AT, w);
        if (queued && bypassed) {
            Trace("------------- 2 SET AB0!!\n");
            IncPNTIn_CMDLinear(CMD_AB0, w);
        }
    } else if (!bypassed) {
        queued = IncPNTIn_CMDLinear(CMD_AB1, w);
    }
    if (!queued) {
        // Not sent, so not changed.
        w->AttenuatorLbl = oldLbl;
        w->Attenuator = oldAtt;
        return;
    }
    SaveToBank(w, w->NumBanco, w->AntennaIdx);
}

void AntennaKey(works* w) {
    const int old = w->AntennaIdx;
    w->AntennaIdx = NextWrapped(old, 3);
    if (!IncPNTIn_CMDLinear(CMD_SA, w)) {
        w->AntennaIdx = old;
        return;
    }
    SaveToBank(w, w->NumBanco, w->AntennaIdx);
}

void NextView(works* w) {
    int view = w->ViewType + 1;
    if (view < 1 || view > kViews) view = 1;
    w->ViewType = view;
    w->ViewFlags = 0;
    // The display loop restarts both meters, peaks included, at its next pass
    // because the view changed.
    SetWorkImg(w);
    writeSetup(w);
    LogInfo("type to %d\n", view);
}

void OpenStatusPage(works* w) {
    w->ViewFlags |= kViewStatus;
    ShowPicture(w, "status");
    w->MenuState = kStateStatus;
    SetNovamenuLabel(w, kStateStatus, TopLabel(5), w->EnableDebug != 0 ? "SET 0att" : " ");
}

void ViewKey(works* w, const KeyEvent& e) {
    if (e.Long()) {
        OpenStatusPage(w);
        return;
    }
    // With alarms on the panel the key acknowledges them.
    if (GPIO_Errori(w) == 1) {
        w->TuneFine = 0;
        return;
    }
    NextView(w);
}
}  // namespace

int KeysMain(works* w, const KeyEvent& e) {
    // A long IN-ATT does nothing; VIEW leaves the status page by its own means.
    if (e.key == 2 && e.Long()) return 0;
    if (e.key != 6 && EscFromStatus(w)) return 0;
    switch (e.key) {
    case 1:
        MemKey(w, e);
        break;
    case 2:
        AttenuatorKey(w);
        break;
    case 3:
        AntennaKey(w);
        break;
    case 4:
        w->MenuState = kStateTune;
        break;
    case 5:
        w->MenuState = kStateMenu;
        break;
    case 6:
        ViewKey(w, e);
        break;
    default:
        break;
    }
    return 0;
}

int KeysStatus(works* w, const KeyEvent& e) {
    if (e.key == 1) {
        EscFromStatus(w);
        w->MenuState = kStateMain;
    } else if (e.key == 5 && w->EnableDebug != 0) {
        SaveToBankDebug(w, w->NumBanco);
    }
    return 0;
}
