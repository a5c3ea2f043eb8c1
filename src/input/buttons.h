#pragma once
// The six front-panel buttons: debounce, hold timing with long press and
// repeats, and the service combination of the start-up phase. One call per
// pass of the GPIO loop; key events go to a callback (the key dispatcher on
// the board), so the logic runs without one.

#include <chrono>
#include <cstdint>
#include <functional>

struct works;

using ButtonClock = std::chrono::steady_clock;

constexpr int kNumButtons = 6;
// The three buttons (bit n - 1 for button n) that, held together during the
// start-up splash, turn the service mode on for this run: 1, 3 and 6, apart
// on the panel so that no single finger or a resting hand covers them.
constexpr uint8_t kServiceButtons = 0x01 | 0x04 | 0x20;
static_assert((kServiceButtons & ~0x3F) == 0 && __builtin_popcount(kServiceButtons) == 3,
              "the service combination is three of the six buttons");

// Hold passes of the service combination before it counts.
constexpr int kServicePasses = 6;
// How long before a long-press event the notice bit is raised, in seconds.
constexpr double kAlertLead = 0.15;

struct ButtonState {
    int8_t stable[kNumButtons];    // S: 1 released, 0 pressed
    int8_t count[kNumButtons]{};   // C: sightings of a level other than S
    int8_t reported[kNumButtons];  // P: -1 before the first pass
    uint8_t timing = 0;            // T: the button whose hold is timed
    uint8_t longMask = 0;          // L: long press delivered and not repeated
    int repeats = 0;               // K
    ButtonClock::time_point t0{};
    int combo = 0;          // passes with the service combination held
    uint8_t startHeld = 0;  // buttons down since the start-up phase
    ButtonState() {
        for (int i = 0; i < kNumButtons; i++) {
            stable[i] = 1;
            reported[i] = -1;
        }
    }
};

// Called with a button (1-6) and 0 for a short press or the long-press mask;
// a non-zero result asks for repeats while the button stays held.
using KeyCall = std::function<int(int key, uint8_t held)>;

// Raw state of button n (1-6) in the level register word: 1 released, 0 pressed.
inline int RawButton(uint32_t level, int n) { return int((level >> (21 + n)) & 1); }

// The time of the pass, asked for only while a button is down: only a held
// button is timed, so a pass with all six released reads no clock.
using ButtonNow = std::function<ButtonClock::time_point()>;

// One pass over the buttons with the level register word read in this pass.
void ButtonPass(works* w, ButtonState& st, uint32_t level, const ButtonNow& now, const KeyCall& key);
