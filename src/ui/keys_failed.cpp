// Keys of the dialog of a link that failed at start (ErrFatal holds its
// kind): " Retry" tries the link again, "Cancel" gives it up. Either way the
// display returns to the work screen, and shows the dialog again when the
// new try fails too.

#include <cstdint>

#include "core/threads.h"
#include "core/works.h"
#include "ui/keys_states.h"

namespace {
constexpr int kKindAmplifier = 1;
constexpr int kKindSerialCat = 2;
constexpr int kModeSerialCat = 2;

void Retry(works* w, int kind) {
    if (kind == kKindAmplifier) {
        w->LinReopen = 1;
    } else if (kind == kKindSerialCat && w->ModeWorkIdx == kModeSerialCat) {
        // The link tries its port every 2 s by itself; it is started only when it was switched off.
        SwitchOnThread(w, w->setup->EnableCatSerial);
    }
}

void Cancel(works* w, int kind) {
    // Without its own link the amplifier cannot be run at all: it is tried again.
    if (kind == kKindAmplifier) w->LinReopen = 1;
    // The frequency then stays as it is, since a link that is off brings none.
    if (kind == kKindSerialCat) w->setup->EnableCatSerial = '0';
}
}  // namespace

int KeysLinkFailed(works* w, const KeyEvent& e) {
    if (e.key != 5 && e.key != 6) return 0;
    int32_t kind = w->ErrFatal;
    // First acknowledged, then acted on: a new failure of the link is not overwritten.
    if (kind <= 0 || !w->ErrFatal.compare_exchange_strong(kind, -1)) return 0;
    if (e.key == 5)
        Retry(w, kind);
    else
        Cancel(w, kind);
    return 0;
}
