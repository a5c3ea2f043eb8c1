#pragma once
// The sound devices of remote audio. Generic code opens them by the names the
// settings give; the board resolves the names with the system's ALSA
// configuration, the simulation with the PCMs of $KARVEL_ROOT/etc/asound.conf
// (file-backed devices, which have no clock of their own).

#include <alsa/asoundlib.h>

#include <chrono>

class SoundDevice {
public:
    virtual ~SoundDevice() = default;
    // Opens `name` for `stream` in blocking mode; the ALSA result (0 or -errno).
    virtual int Open(snd_pcm_t** pcm, const char* name, snd_pcm_stream_t stream) = 0;
    // Whether the devices' blocking transfers keep the audio rate themselves.
    virtual bool KeepsTime() const = 0;
};

// The board library's and the simulation library's sound devices.
SoundDevice& BoardSound();
SoundDevice& SimSound();

// Keeps the transfers of one device at the audio rate where the device has no
// clock of its own; on hardware the blocking transfers pace themselves and
// Moved returns at once.
class SoundClock {
public:
    explicit SoundClock(int rate);
    // From now on, frames are counted from zero.
    void Restart();
    // `frames` more frames went through the device: waits until they are due.
    void Moved(long frames);

private:
    int rate_;
    bool paced_;
    long long frames_ = 0;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};
