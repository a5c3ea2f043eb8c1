#pragma once
// The keyboard seam: how a service keyboard found under
// /dev/input/by-id/*-event-kbd (root-resolved) is opened, and how a picture
// of the screen is taken for its screenshot key. The board opens the evdev
// device and grabs it, so keystrokes no longer reach the text console, and
// takes the picture with the board's grabber. The simulator's keyboard is a
// FIFO at the same path, into which other programs write input events; the
// picture comes from the simulated screen memory.

#include <memory>
#include <string>

struct works;

class KeybDevice {
public:
    virtual ~KeybDevice() = default;
    // Opens the keyboard at `path` for non-blocking reads of input events.
    // Returns the descriptor, or -1 with errno set.
    virtual int Open(const std::string& path) = 0;
    // Writes a PNG of the screen to the system path /tmp/screen.png and
    // waits for it; false on failure (logged).
    virtual bool Screenshot(works* w) = 0;
};

// The board library's and the simulation library's keyboards.
std::unique_ptr<KeybDevice> MakeBoardKeyb();
std::unique_ptr<KeybDevice> MakeSimKeyb();
