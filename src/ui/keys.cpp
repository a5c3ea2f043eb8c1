// The key dispatcher: wakes the screen, clears the notices a key answers and
// hands the event to the handler of the current screen state.

#include "ui/keys.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

#include "config/bank_state.h"
#include "config/save.h"
#include "core/log.h"
#include "core/works.h"
#include "display/draw_lock.h"
#include "display/fb.h"
#include "display/png.h"
#include "ui/keys_states.h"
#include "ui/screens.h"

namespace {
using Handler = int (*)(works*, const KeyEvent&);

// Handlers by screen state (MenuState).
constexpr Handler kHandlers[] = {
    KeysMain,           KeysMenu,       KeysEdit,        KeysTune,          KeysManualTune, KeysLinkFailed,
    KeysMemoryTable,    KeysMemoryEdit, KeysSaveTune,    KeysMemoryUtil,    KeysCopyBank,   KeysResetBank,
    KeysFilterSettings, KeysStatus,     KeysFilterFiles, KeysFilterConfirm,
};
// A new state needs its handler at the position of its number: the assert checks the count (16
// handlers for states 0 to 15) but not the order.
static_assert(sizeof kHandlers / sizeof kHandlers[0] == kStateFilterConfirm + 1);

// The first key after the screen saver only brings the screen back.
void WakeScreen(works* w) {
    w->ViewFlags = 0;
    SetWorkImg(w);
    w->SaveScreenOn = 0;
    Trace("----------> DISATTIVO SAVE SCREEN\n");
}
}  // namespace

void ShowSaveFailures(works* w) {
    OnSaveFailure([w](const std::string& path) {
        Trace("%s not saved: Save failed\n", path.c_str());
        SetAlert(w, kAlertSaveFailed);
    });
}

void SetAlert(works* w, uint8_t bits) { w->AlertFlags |= bits; }
// ~ widens to int, so the cast brings the mask back to 8 bits: 0x10 gives 0xEF and the other
// notices stay.
void ClearAlert(works* w, uint8_t bits) { w->AlertFlags &= uint8_t(~bits); }

void ShowPicture(works* w, const char* name) {
    DrawLock lock(w);
    snprintf(w->ImgName, sizeof w->ImgName, "%s", name);
    if (!w->fb) return;
    getPng(w, 1);
    fbSetBack(w->fb);
}

int BankCount(works* w) { return std::clamp(int(w->MAXbank), 1, kMaxBanks); }

int NextWrapped(int value, int count) {
    // A value already out of range also goes to 0: with a count of 3, 1 gives 2, while 2, 7 and -5
    // give 0.
    const int next = value + 1;
    return next < 0 || next >= count ? 0 : next;
}

void BackToMemoryTable(works* w) {
    // The state comes first, because LblMenuAntenna returns at once in any other state.
    w->MenuState = kStateMemoryTable;
    LblMenuAntenna(w);
}

int DecodeTasto(works* w, int key, uint8_t held) {
    if (key < 1 || key > 6) return 0;
    w->TempoUltimoTasto = time(nullptr);
    if (w->SaveScreenOn) {
        WakeScreen(w);
        return 0;
    }
    // Cleared before the handler runs, so a refusal raised by this very key stays up until the
    // next one.
    ClearAlert(w, kAlertLocked | kAlertSaveFailed);
    int repeat = 0;
    // Read once, so the range check and the index use the same value even if the state changes
    // meanwhile.
    const int state = w->MenuState;
    if (state >= 0 && state <= kStateFilterConfirm && kHandlers[state])
        repeat = kHandlers[state](w, KeyEvent{key, held});
    ClearAlert(w, kAlertLongPress);
    return repeat;
}
