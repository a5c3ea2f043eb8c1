#pragma once
// The tune memory: stored tuner settings per antenna, bank and frequency slot.

struct works;

// Recalls the stored setting for Frequenza into the tuner word; leaves the
// word unchanged when nothing is stored near that frequency.
void LoadTuneFromMEM(works* w, int antenna);
