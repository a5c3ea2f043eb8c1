// Keys of the tuner screens: Tune, ManualTune and SaveTune.

#include <cstdint>

#include "amp/alarms.h"
#include "amp/commands.h"
#include "amp/ring.h"
#include "config/banks.h"
#include "core/log.h"
#include "core/works.h"
#include "tuner/following.h"
#include "tuner/memory.h"
#include "tuner/tune.h"
#include "tuner/tuneword.h"
#include "ui/keys_states.h"
#include "ui/screens.h"

namespace {
// Bits of TxRequest.
constexpr uint8_t kTxPending = 0x01, kTxWanted = 0x02, kTxAntennaSent = 0x10, kTxAntennaAnswered = 0x20;
constexpr int kNetworkBypass = 3;

bool TuningEnabled(works* w) { return (w->AutoTuneMode & 0x01) != 0; }

void AutoTuneKey(works* w, bool fine) {
    Trace(fine ? "xxxxx FINE AUTO TUNE_ByPass %x\n" : "xxxxx COMPLETE AUTO TUNE_ByPass %x\n", unsigned(w->ByPassATU));
    if (w->ByPassATU != 0) {
        SetAlert(w, kAlertBypassActive);
        return;
    }
    ClearAlert(w, kAlertBypassNotSaved);
    w->TuneFine = fine ? 1 : 0;
    GoTune(w);
}

void AtuKey(works* w) {
    if (!TuningEnabled(w)) {
        SetAlert(w, kAlertTuneOff);
        return;
    }
    w->TuneFine = 0;
    ClearAlert(w, kAlertBypassNotSaved);
    Trace("xxxxx TUNE_ByPass %x\n", unsigned(w->ByPassATU));
    if (w->ByPassATU == 0) {
        // Set before the command is queued and taken back if the queue refuses it. The early
        // return also skips SaveToBank, so the bank does not record a bypass that was not sent.
        w->ByPassATU = 1;
        if (!IncPNTIn_CMDLinear(CMD_MT_BYPASS, w)) {
            w->ByPassATU = 0;
            return;
        }
    } else {
        w->ByPassATU = 0;
        GestioneLoadTuneVal(w, 1);
    }
    SaveToBank(w, w->NumBanco, w->AntennaIdx);
}

// The amplifier's whole set-up, sent again.
void ResendSetup(works* w) {
    Trace("-------------RESET MACCHINA \n");
    // CMD_FA is left out when ModeWorkIdx is 0. Results are not looked at, so a command that
    // cannot be queued does not hold up the rest.
    for (int cmd : {CMD_MP0, CMD_CP, CMD_FA, CMD_TS, CMD_AB0, CMD_AN, CMD_SA, CMD_AT}) {
        if (cmd == CMD_FA && w->ModeWorkIdx == 0) continue;
        IncPNTIn_CMDLinear(cmd, w);
    }
}

void ManualKey(works* w, const KeyEvent& e) {
    if (GPIO_Errori(w) == 1) {
        w->TuneFine = 0;
        return;
    }
    w->TuneFine = 0;
    ClearAlert(w, kAlertBypassNotSaved);
    // Tested before TuningEnabled, so a long press resends the set-up even with tuning switched
    // off.
    if (e.Long()) {
        ResendSetup(w);
    } else if (!TuningEnabled(w)) {
        SetAlert(w, kAlertTuneOff);
    } else if (w->ManualMode == 0) {
        w->ManualMode = 1;
        IncPNTIn_CMDLinear(CMD_MT_QUERY, w);
        // Must precede ImpostaLblManuale, which writes nothing unless ManualTune is the current
        // state.
        w->MenuState = kStateManualTune;
        ImpostaLblManuale(w);
    } else {
        w->ManualMode = 0;
    }
}

// Guards the tuner word for one change made from the panel.
class TuneWordHold {
public:
    explicit TuneWordHold(works* w) : w_(w) { WaitSemaforoTuneval(w_); }
    // Releases on every way out, including the early return of StepElement. A copy would release a
    // second time, hence the deleted copy operations.
    ~TuneWordHold() { StopSemaforoTuneval(w_); }
    TuneWordHold(const TuneWordHold&) = delete;
    TuneWordHold& operator=(const TuneWordHold&) = delete;

private:
    works* w_;
};

// One step of the inductor or the capacitor (0..511), sent to the tuner; a
// step that could not be queued is taken back, so the word shown is the one sent.
void StepElement(works* w, bool inductor, int delta) {
    TuneWordHold hold(w);
    std::atomic<int32_t>& value = inductor ? w->ValL : w->ValC;
    const int next = value + delta;
    // No wrap here: a step below 0 or past the top is dropped, and nothing is sent.
    if (next < 0 || next > kTuneMaxValue) return;
    // The element and the word change together, so both old values are kept for the way back.
    const uint32_t oldWord = w->TuneVal;
    const int old = value;
    value = next;
    inductor ? SetI(w, next) : SetC(w, next);
    if (!IncPNTIn_CMDLinear(CMD_MT_SET, w)) {
        value = old;
        w->TuneVal = oldWord;
    }
}

void NextNetwork(works* w) {
    if (w->StatoTune != 0) return;
    TuneWordHold hold(w);
    int mode = w->ModoTune + 1;
    // Goes 1, 2, 3 and back to 1; a value out of range also restarts at 1.
    if (mode < 1 || mode > 3) mode = 1;
    SetMode(w, mode);
    IncPNTIn_CMDLinear(CMD_MT_SET, w);
}

// Stops the transmission asked of the transceiver and forgets the antenna change made for it.
void StopTx(works* w) {
    // Pending is set even for a stop, since the stop is a request of its own. From 0x12 (wanted,
    // antenna sent) the result is 0x01; bits not named here are kept.
    w->TxRequest = uint8_t((w->TxRequest | kTxPending) & ~(kTxWanted | kTxAntennaSent | kTxAntennaAnswered));
    SetNovamenuLabel(w, kStateManualTune, TopLabel(6), "StartTX");
}

void StartStopTx(works* w) {
    if (w->TxRequest & kTxWanted) {
        StopTx(w);
        return;
    }
    // "Coax:RX+TX": the transceiver receives on the common antenna while it tunes.
    if (HasRxAntenna(w)) {
        w->AntennaRx = 0;
        IncPNTIn_CMDLinear(CMD_AN, w);
        w->TxRequest |= kTxAntennaSent;
    }
    w->TxRequest |= kTxPending | kTxWanted;
    SetNovamenuLabel(w, kStateManualTune, TopLabel(6), "StopTX");
}

void SaveTuneToBank(works* w) {
    // Set first, so a refused bypass word also returns to Tune, with the notice as the only
    // result.
    w->MenuState = kStateTune;
    if (DecodeModoFromTuneval(w->TuneVal) == kNetworkBypass) {
        SetAlert(w, kAlertBypassNotSaved);
        return;
    }
    StoreTuneInBank(w, w->SaveBank, w->SaveAnt);
}
}  // namespace

int KeysTune(works* w, const KeyEvent& e) {
    switch (e.key) {
    case 1:
        w->TuneFine = 0;
        ClearAlert(w, kAlertBypassNotSaved | kAlertTuneOff | kAlertBypassActive);
        // While StatoTune is not 0 the key clears the notices but does not leave the page.
        if (w->StatoTune == 0) w->MenuState = kStateMain;
        break;
    case 2:
    case 3:
        AutoTuneKey(w, e.key == 2);
        break;
    case 4:
        AtuKey(w);
        break;
    case 6:
        ManualKey(w, e);
        break;
    default:
        break;
    }
    return 0;
}

int KeysManualTune(works* w, const KeyEvent& e) {
    switch (e.key) {
    case 1:
        if (e.Long()) {
            NextNetwork(w);
            return 0;
        }
        // Transmission is stopped before the page is left, because KeysSaveTune has no key for it.
        StopTx(w);
        w->SaveBank = int(w->NumBanco);
        w->SaveAnt = int(w->AntennaIdx);
        w->MenuState = kStateSaveTune;
        return 0;
    case 2:
    case 3:
    case 4:
    case 5:
        // Keys 2 and 3 lower and raise the inductor, 4 and 5 the capacitor: key 4 is above 3 and
        // even, so the capacitor goes down by 1.
        StepElement(w, e.key <= 3, e.key % 2 == 0 ? -1 : 1);
        return e.Holding() ? 1 : 0;
    case 6:
        StartStopTx(w);
        return 0;
    default:
        return 0;
    }
}

int KeysSaveTune(works* w, const KeyEvent& e) {
    switch (e.key) {
    case 1:
        w->MenuState = kStateMain;
        break;
    case 2:
        w->SaveBank = NextWrapped(w->SaveBank, BankCount(w));
        break;
    case 3:
        // Antennas are 0 to 2 here; LabelSAVEATU shows them as 1 to 3.
        w->SaveAnt = NextWrapped(w->SaveAnt, 3);
        break;
    case 6:
        SaveTuneToBank(w);
        break;
    default:
        break;
    }
    return 0;
}
