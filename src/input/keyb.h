#pragma once
// The service keyboard thread: screenshot, stop of the whole program, saving
// the setup file and the remote-service shell, from a USB keyboard.

#include <chrono>

struct works;
class KeybDevice;

// The thread body; runs while Run is non-zero.
void keyb(works* w);

// The same on a given device, searching for a keyboard every `searchPause`
// while none is found or after one failed.
void KeybRun(works* w, KeybDevice& dev, std::chrono::milliseconds searchPause);
