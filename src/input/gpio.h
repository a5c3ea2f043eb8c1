#pragma once
// The GPIO thread: front-panel buttons, the panel microcontroller link and
// the two status outputs. The key dispatcher runs on it.

#include "input/buttons.h"

struct works;
class GpioPins;

// The thread body; runs while Run is non-zero.
void GPIO(works* w);

// One pass of the loop, without its 2 ms sleep: outputs, command slot,
// transaction, buttons.
void GpioPass(works* w, GpioPins& pins, ButtonState& buttons, const KeyCall& key);
