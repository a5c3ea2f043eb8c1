#pragma once
// Key actions that take seconds (the network save, the software update,
// the remote-service shell) run on a worker thread, so that the GPIO thread,
// where the dispatcher stays, goes on reading the buttons meanwhile. A key
// pressed while one runs is kept and handed to the dispatcher once the
// action has ended, or, for an action that takes no keys, refused with
// "Locked operation.": never lost without a word.

#include <cstdint>

struct works;

// What becomes of the keys pressed while the action runs (values of PanelBusy).
enum class BusyKeys : uint8_t {
    kKeep = 1,    // acted on, in order, when the action has ended
    kRefuse = 2,  // answered with "Locked operation."
};

// Key events kept at most while an action runs; the ones after are refused.
constexpr int kKeptKeys = 8;

// Runs `action` on the worker and returns at once. Called from anywhere but
// the thread that hands key events to the dispatcher (no GPIO thread, a
// test), during another long action, or when no worker can be started, it
// runs the action here before returning.
void RunLongAction(works* w, BusyKeys keys, void (*action)(works*));

// The GPIO thread's way to the dispatcher, for as long as the object lives.
class PanelKeys {
public:
    explicit PanelKeys(works* w);
    // Waits for an action still running.
    ~PanelKeys();
    PanelKeys(const PanelKeys&) = delete;
    PanelKeys& operator=(const PanelKeys&) = delete;

    // One key event as the buttons deliver it: to the dispatcher, or kept or
    // refused while an action runs. Returns the repeat value (0 unless the
    // dispatcher asked for repeats).
    int Key(int key, uint8_t held);
    // Once a pass: after an action has ended, joins its worker and hands the
    // kept events to the dispatcher, oldest first; should one of them start
    // another long action, the rest wait for that one.
    void Pass();

private:
    struct Event {
        int key;
        uint8_t held;
    };
    void Keep(int key, uint8_t held);

    works* w_;
    Event kept_[kKeptKeys]{};
    int count_ = 0;
};
