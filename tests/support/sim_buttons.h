#pragma once
// The six front-panel buttons of the simulated GPIO block, pressed from a
// test the way a finger would: clear the level bit, hold, set it again.

#include <cstdint>
#include <string>

class SimButtons {
public:
    // Maps $root/dev/gpiomem once the controller has created it; false after `timeoutMs`.
    bool Open(const std::string& root, int timeoutMs);
    ~SimButtons();

    void Press(int n);
    void Release(int n);
    // A short press: long enough for the debounce, far from the long press.
    void Tap(int n);
    // Held for `ms`, then released and left to settle.
    void Hold(int n, int ms);

private:
    uint32_t* level_ = nullptr;
    void* map_ = nullptr;
};
