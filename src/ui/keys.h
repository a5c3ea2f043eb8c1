#pragma once
// The key dispatcher: one front-panel key event in, the screen state and its
// actions out. Runs on the thread that reads the buttons.

#include <cstdint>

struct works;

// held 0: a short press (delivered on release); otherwise the mask of the
// held button (bit key - 1), sent when its long press fires and on each
// repeat. Returns 1 when the event should repeat while the button stays held.
int DecodeTasto(works* w, int key, uint8_t held);

// From now on a save of settings that does not reach its file, from any
// thread, shows "Save failed" until the next key.
void ShowSaveFailures(works* w);
