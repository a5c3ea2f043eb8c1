#include "ui/long_action.h"

#include <ctime>
#include <thread>

#include "core/log.h"
#include "core/threads.h"
#include "core/works.h"
#include "ui/keys.h"
#include "ui/keys_states.h"

namespace {
// The worker's body: the action, then the word that it has ended.
void PanelWorker(works* w) {
    w->PanelAction.load()(w);
    w->PanelBusy = 0;
}

bool Busy(works* w) { return w->PanelBusy != 0; }
}  // namespace

void RunLongAction(works* w, BusyKeys keys, void (*action)(works*)) {
    if (w->PanelKeysThread.load() != std::this_thread::get_id() || Busy(w)) {
        action(w);
        return;
    }
    // The last worker has said it ended; it is gone once joined.
    if (w->panelWorker.joinable()) w->panelWorker.join();
    w->PanelAction = action;
    w->PanelBusy = uint8_t(keys);
    if (!LaunchThread(w->panelWorker, "PanelAction", PanelWorker, w)) {
        w->PanelBusy = 0;
        action(w);
    }
}

PanelKeys::PanelKeys(works* w) : w_(w) { w_->PanelKeysThread = std::this_thread::get_id(); }

PanelKeys::~PanelKeys() {
    w_->PanelKeysThread = std::thread::id();
    if (w_->panelWorker.joinable()) w_->panelWorker.join();
}

int PanelKeys::Key(int key, uint8_t held) {
    if (!Busy(w_) && count_ == 0) return DecodeTasto(w_, key, held);
    // The panel is in use: the screen saver waits as it would for any key.
    w_->TempoUltimoTasto = time(nullptr);
    Keep(key, held);
    return 0;
}

void PanelKeys::Keep(int key, uint8_t held) {
    if (w_->PanelBusy == uint8_t(BusyKeys::kRefuse) || count_ >= kKeptKeys) {
        SetAlert(w_, kAlertLocked);
        Trace("key %d refused: a panel action runs\n", key);
        return;
    }
    kept_[count_++] = Event{key, held};
    Trace("key %d kept until the panel action ends\n", key);
}

void PanelKeys::Pass() {
    if (Busy(w_)) return;
    if (w_->panelWorker.joinable()) w_->panelWorker.join();
    int done = 0;
    while (done < count_ && !Busy(w_)) {
        const Event e = kept_[done++];
        DecodeTasto(w_, e.key, e.held);
    }
    for (int i = done; i < count_; i++) kept_[i - done] = kept_[i];
    count_ -= done;
}
