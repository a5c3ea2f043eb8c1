// Key events that come while a long panel action runs on its worker: kept
// and acted on once it has ended, or refused with "Locked operation.".

#include "ui/long_action.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "support/process.h"
#include "ui/keys_fixture.h"

namespace {
std::atomic<bool> gateOpen{false};
std::atomic<std::thread::id> ranOn{};

// An action that lasts until the test lets it end.
void WaitForGate(works*) {
    ranOn = std::this_thread::get_id();
    while (!gateOpen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Declared after the PanelKeys, so that a failed check cannot leave its
// worker waiting for ever.
struct GateOpensAtEnd {
    ~GateOpensAtEnd() { gateOpen = true; }
};

class LongAction : public KeysTest {
protected:
    LongAction() {
        gateOpen = false;
        ranOn = std::thread::id();
        w->MenuState = kStateMenu;
        w->MenuRow = 0;
    }

    // Lets the action end and waits until the keys' next pass has seen it.
    void EndAction(PanelKeys& keys) {
        gateOpen = true;
        ASSERT_TRUE(WaitUntil([&] { return w->PanelBusy == 0; }, 5000));
        keys.Pass();
    }

    static constexpr uint8_t kLocked = 0x10;
};

TEST_F(LongAction, KeysDuringItAreKeptInOrderAndActedOnWhenItEnds) {
    PanelKeys keys(w.get());
    GateOpensAtEnd gate;
    RunLongAction(w.get(), BusyKeys::kKeep, WaitForGate);
    ASSERT_TRUE(WaitUntil([&] { return ranOn.load() != std::thread::id(); }, 5000));
    EXPECT_NE(ranOn.load(), std::this_thread::get_id()) << "the action runs on a worker";
    EXPECT_EQ(w->PanelBusy, uint8_t(BusyKeys::kKeep));

    // DOWN, DOWN, UP, then DOWN until the queue is full: the one after it is refused.
    EXPECT_EQ(keys.Key(4, 0), 0);
    EXPECT_EQ(keys.Key(4, 0x08), 0) << "a held key is kept once, without repeats";
    keys.Key(3, 0);
    for (int i = 3; i < kKeptKeys; i++) keys.Key(4, 0);
    keys.Pass();
    EXPECT_EQ(w->MenuRow, 0) << "nothing acts before the action ends";
    EXPECT_EQ(w->AlertFlags & kLocked, 0);
    keys.Key(4, 0);
    EXPECT_NE(w->AlertFlags & kLocked, 0) << "a key past the queue is refused, and says so";

    EndAction(keys);
    EXPECT_EQ(w->MenuRow, kKeptKeys - 2);
    EXPECT_EQ(w->MenuState, kStateMenu);
    keys.Key(4, 0);
    EXPECT_EQ(w->MenuRow, kKeptKeys - 1) << "afterwards keys go straight to the dispatcher";
}

TEST_F(LongAction, AnActionThatTakesNoKeysRefusesThem) {
    PanelKeys keys(w.get());
    GateOpensAtEnd gate;
    RunLongAction(w.get(), BusyKeys::kRefuse, WaitForGate);
    keys.Key(4, 0);
    EXPECT_NE(w->AlertFlags & kLocked, 0);
    EndAction(keys);
    EXPECT_EQ(w->MenuRow, 0) << "the refused key is not acted on later";
    EXPECT_NE(w->AlertFlags & kLocked, 0) << "the notice stays until the next key";
    keys.Key(4, 0);
    EXPECT_EQ(w->MenuRow, 1);
    EXPECT_EQ(w->AlertFlags & kLocked, 0);
}

TEST_F(LongAction, RunsInPlaceWhereNoThreadTakesKeys) {
    gateOpen = true;
    RunLongAction(w.get(), BusyKeys::kKeep, WaitForGate);
    EXPECT_EQ(ranOn.load(), std::this_thread::get_id());
    EXPECT_EQ(w->PanelBusy, 0);
}
}  // namespace
