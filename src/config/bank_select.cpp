#include "config/bank_select.h"

#include <algorithm>

#include "amp/alarms.h"
#include "amp/commands.h"
#include "amp/ring.h"
#include "config/banks.h"
#include "config/save.h"
#include "config/setup.h"
#include "core/threads.h"
#include "core/works.h"

namespace {
// Switches a link flag from `from` to `to`; true when it was `from`.
bool Switch(Flag& flag, char from, char to) { return flag.compare_exchange_strong(from, to); }
}  // namespace

// Switching a link on joins its previous run first (SwitchOnThread), so this
// runs after the save lock is released.
void SetModeWorkIDX(works* w) {
    SetupRecord* s = w->setup;
    switch (int(w->ModeWorkIdx)) {
    case 1:
        SwitchOnThread(w, s->EnableSerial);
        Switch(s->EnableCatSerial, '1', '0');
        break;
    case 2:
        SwitchOnThread(w, s->EnableCatSerial);
        SwitchOffExtIo(w);
        break;
    case 0:
        SwitchOffExtIo(w);
        Switch(s->EnableCatSerial, '1', '0');
        break;
    default:
        break;
    }
    IncPNTIn_CMDLinear(CMD_GS_SET, w);
}

void ChangeBanco(works* w) {
    // The choice, the setup's save and the load are one step under the save
    // lock: two changes at once (the panel and the remote client) move on a
    // bank each, and a tuning stored meanwhile reaches the bank it was
    // measured in. The links follow once the lock is released.
    UnderSaveLock([w] {
        const int count = std::clamp(int(w->MAXbank), 1, kMaxBanks);
        int next = w->NumBanco + 1;
        if (next < 0 || next >= count) next = 0;
        w->NumBanco = next;
        writeSetup(w);
        LoadBankTables(w, next);
        w->IdxBanda = -1;
        return true;
    });
    SetModeWorkIDX(w);
}

void ChangeInterfaceBanco(works* w) {
    UnderSaveLock([w] {
        int mode = w->ModeWorkIdx + 1;
        if (mode < 0 || mode > 2) mode = 0;
        w->ModeWorkIdx = mode;
        SaveToBank(w, w->NumBanco, w->AntennaIdx);
        return true;
    });
    SetModeWorkIDX(w);
}
