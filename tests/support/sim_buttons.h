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
    // A short press: held and released each until the controller has seen
    // it, far from the long press.
    void Tap(int n);
    // Held for `ms` after the controller has seen it, then released the same way.
    void Hold(int n, int ms);
    // A tap as a finger makes it, which does not wait for a controller that
    // is busy elsewhere: each level stays until the controller has seen it,
    // but `ms` at most.
    void TapWithin(int n, int ms);

private:
    uint32_t Looks() const;
    void Seen(int timeoutMs) const;

    uint32_t* level_ = nullptr;
    void* map_ = nullptr;
};
