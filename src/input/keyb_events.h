#pragma once
// Decoding of the keyboard's input events into the four service keys.

#include <linux/input.h>

#include <cstddef>
#include <cstdint>
#include <vector>

enum class KeyAction { None, Screenshot, Stop, SaveSetup, RemoteService };

// Only a key press (type 1, value 1) of a service key acts: releases,
// auto-repeats, other event types and other keys give None.
KeyAction DecodeKeyEvent(const input_event& ev);

// Cuts a byte stream into whole events. A read may end inside an event (a
// FIFO writer need not write whole records); the rest waits for the next read.
class KeyEventStream {
public:
    // The actions of the events completed by these bytes, in order, None left out.
    std::vector<KeyAction> Feed(const uint8_t* data, size_t size);
    // Drops a partial event, as when the device is closed.
    void Reset() { have_ = 0; }

private:
    uint8_t partial_[sizeof(input_event)]{};
    size_t have_ = 0;
};
