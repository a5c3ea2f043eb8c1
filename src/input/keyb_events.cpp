/*
 * Turns raw keyboard bytes into service-key actions. Feed gathers bytes until a whole input_event
 * is held, decodes it and keeps the recognised presses; a remainder stays in the object between
 * calls.
 */
#include "input/keyb_events.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr int kPressed = 1;

struct ServiceKey {
    uint16_t code;
    KeyAction action;
};
constexpr ServiceKey kServiceKeys[] = {
    {KEY_SYSRQ, KeyAction::Screenshot},
    {KEY_F12, KeyAction::Stop},
    {KEY_F11, KeyAction::SaveSetup},
    {KEY_F10, KeyAction::RemoteService},
};
}  // namespace

KeyAction DecodeKeyEvent(const input_event& ev) {
    if (ev.type != EV_KEY || ev.value != kPressed) return KeyAction::None;
    for (const ServiceKey& k : kServiceKeys)
        if (k.code == ev.code) return k.action;
    return KeyAction::None;
}

std::vector<KeyAction> KeyEventStream::Feed(const uint8_t* data, size_t size) {
    std::vector<KeyAction> out;
    while (size > 0) {
        // Takes no more than the current event lacks. If an event has 24 bytes and 10 are held, a
        // read of 30 gives 14 to finish it and leaves 16 for the next.
        const size_t take = std::min(size, sizeof partial_ - have_);
        std::memcpy(partial_ + have_, data, take);
        have_ += take;
        data += take;
        size -= take;
        if (have_ < sizeof partial_) break;
        input_event ev;
        std::memcpy(&ev, partial_, sizeof ev);
        have_ = 0;
        const KeyAction a = DecodeKeyEvent(ev);
        if (a != KeyAction::None) out.push_back(a);
    }
    return out;
}
