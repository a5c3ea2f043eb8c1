#pragma once
// The key dispatcher on a record with a screen, the menus, the alarm texts and
// the default band table, tuned to 20 m; keys arrive as the GPIO thread sends them.

#include <string>
#include <vector>

#include "amp/commands.h"
#include "config/banks.h"
#include "support/state_probe.h"
#include "ui/keys.h"
#include "ui/screen_fixture.h"

class KeysTest : public ScreenTest {
protected:
    KeysTest() {
        InitTabAntenna(w.get(), 0);
        w->Frequenza = 14100000;
        w->FrequenzaFM = 14100000;
        w->ModeWorkIdx = 0;
        w->ByPassAmpl = 0;
        w->TempoUltimoTasto = 0;
    }

    int Press(int key) { return DecodeTasto(w.get(), key, 0); }
    // The long press of `key`, and every repeat the dispatcher asked for.
    int Hold(int key) { return DecodeTasto(w.get(), key, uint8_t(1u << (key - 1))); }

    std::vector<int> Queued() { return Drain(w.get()); }

    // Text of the band-table file of the current bank.
    std::string BandFile() {
        char name[64];
        BandTableFileName(w->NumBanco, name, sizeof name);
        return root.Exists(name) ? root.Read(name) : "";
    }
};
