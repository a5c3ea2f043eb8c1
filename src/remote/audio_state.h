#pragma once
// What the two remote audio threads keep besides their sound device.

#include <atomic>

struct AudioCaptureState {
    std::atomic<int> status_th_leggi{0};  // 1 while the capture device is open
};

struct AudioPlaybackState {
    std::atomic<int> status_th_scrivi{0};  // 1 while the playback device is open
};
