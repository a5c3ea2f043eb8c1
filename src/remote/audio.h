#pragma once
// Remote audio on the transceiver's USB sound device: `th_leggi` captures
// chunks and sends them to the client, `th_scrivi` plays the client's audio
// from the playback queue (remote/audio_rx.h). Both run on threads of their
// own with blocking transfers; `MyCallback` and `MyRecCallback` are the
// per-chunk and per-period work those threads do.

#include <atomic>
#include <cstdint>

struct works;
class SoundClock;

constexpr int kAudioOpenAttempts = 100;  // opening a sound device, 100 ms apart
constexpr int kAudioOpenPauseMs = 100;
constexpr int kRingSlots = 200;  // playback queue slots of ChunkSamples frames
constexpr int kPeriodSize = 48;  // playback period, frames (1 ms)
constexpr int kFrameBytes = 4;   // 16-bit stereo

// 1 while the capture / playback device is open: the record's
// capture.status_th_leggi and playback.status_th_scrivi (remote/audio_state.h).

void th_leggi(works* w);
void th_scrivi(works* w);

// Reads every whole chunk the capture device holds and sends each one;
// `chunk` holds ChunkSamples stereo frames. False when the device failed.
bool MyCallback(works* w, int16_t* chunk, SoundClock& clock);
// Writes the queue's periods while the playback device takes them, at most
// one device buffer per call. False when the device failed beyond recovery.
bool MyRecCallback(works* w, SoundClock& clock);

// Whether an audio thread goes on: its switch is on and the program runs
// (shutdown joins the audio threads, so they end with the run as well).
bool AudioWanted(const works* w, const std::atomic<char>& sw);

// Error exits: alarm 9 / 10, the device closed, the remote path marked failed.
void ExitAUDIOread(works* w);
void ExitAUDIOwrite(works* w);

// Widens `frames` mono samples at the start of `pcm` in place to interleaved
// stereo, each sample in both channels.
void WidenToStereo(int16_t* pcm, int frames);

// Whether the transceiver's sound device is still attached. Taking the USB
// device list costs a shell pipeline, so it is taken at most once a second;
// in between the last answer stands.
class SoundPresence {
public:
    bool Gone(works* w);

private:
    long long lastMs_ = -1;
    bool gone_ = false;
};

// Periods in the playback queue.
int QueuePeriods(const works* w);
