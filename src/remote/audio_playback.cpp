/*
 * Runs the thread that plays a remote client's audio. th_scrivi copies the device name and then
 * makes passes: each opens and configures the device, sets PlayReady so that received chunks are
 * queued, and moves periods from the queue to the device through MyRecCallback until the client
 * leaves. The Pass result steers the thread: Next starts over with a newly opened device, Stop
 * ends it normally and Fail ends it through ExitAUDIOwrite. The ring and its positions are shared
 * with the receiving side under audioMut.
 */
#include "remote/audio_playback.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>

#include "amp/alarms.h"
#include "core/log.h"
#include "core/wake.h"
#include "core/works.h"
#include "remote/audio.h"
#include "remote/audio_device.h"
#include "remote/audio_rx.h"
#include "remote/sound_device.h"

namespace {
constexpr int kStartPauseMs = 3000;
constexpr int kCheckMs = 10;
constexpr int kPrebufferCheckMs = 1;
constexpr int kPreparePauseMs = 1000;
constexpr int kPeriodBytes = kPeriodSize * kFrameBytes;

enum class Pass { Next, Stop, Fail };
enum class Wait { Done, Off, Gone };

// Waits in steps of `stepMs` until `done` holds, while playback stays
// switched on and the sound device attached.
Wait WaitFor(works* w, SoundPresence& presence, int stepMs, const std::function<bool()>& done) {
    while (!done()) {
        if (!AudioWanted(w, w->setup->EnableWrite)) return Wait::Off;
        if (presence.Gone(w)) {
            LogError("playback: the transceiver's sound device is gone");
            return Wait::Gone;
        }
        Pause(w, stepMs);
    }
    return Wait::Done;
}

bool OpenPlayback(works* w, const char* dev) {
    snd_pcm_t* pcm = nullptr;
    const int err = OpenWithRetries(
        w, &pcm, dev, SND_PCM_STREAM_PLAYBACK, [w] { return AudioWanted(w, w->setup->EnableWrite); },
        [](int r, int attempt) { Trace("EIK 2 audio out %d (%i)\n", r, attempt); });
    Trace("EIK 3 audio out\n");
    if (!pcm) {
        LogError("th_scrivi cannot open output audio device %s (%s)", dev, snd_strerror(err));
        Trace("cannot open output audio device %s (%s)\n", dev, snd_strerror(err));
        return false;
    }
    w->pcmOut = pcm;
    LogInfo("output audio interface %s opened", dev);
    w->playback.status_th_scrivi = 1;
    return true;
}

// After each client: the queue is closed to the receiver before it is freed.
void ClosePlayback(works* w) {
    LogInfo("output audio interface to be stopped");
    Trace("output audio interface to be stopped\n");
    // ReceiveRemoteAudio may already be past its PlayReady test; it then checks the ring's size
    // under audioMut and drops the chunk once the ring is empty.
    w->PlayReady = 0;
    AlsaOk(snd_pcm_drain(w->pcmOut), "cannot drain playback pcm handler (%s)");
    FreePlaybackRing(w);
    LogInfo("playback buffer freed");
    snd_pcm_close(w->pcmOut);
    w->pcmOut = nullptr;
    w->playback.status_th_scrivi = 0;
}

bool PrepareDevice(works* w) {
    int err;
    // Tries until the device accepts, so false means only that playback was switched off;
    // ServeClient turns that into Stop, not Fail.
    while ((err = snd_pcm_prepare(w->pcmOut)) < 0) {
        LogError("th_scrivi cannot prepare output audio interface for use (%s)", snd_strerror(err));
        if (!AudioWanted(w, w->setup->EnableWrite)) return false;
        Pause(w, kPreparePauseMs, [w] { return !AudioWanted(w, w->setup->EnableWrite); });
    }
    LogInfo("th_scrivi output audio interface prepared");
    return true;
}

// The device starts with a few periods of silence ahead of the queue.
bool StartPlayback(works* w) {
    static const uint8_t silence[kPeriodBytes * 4] = {};
    if (snd_pcm_writei(w->pcmOut, silence, kPeriodSize * 4) < 0) {
        LogError("th_scrivi start handler not successful");
        return false;
    }
    LogInfo("th_scrivi pcm callback set");
    // The silence may have started the device already, and snd_pcm_start fails on a running one.
    // The start threshold is (AudioBuffers - 1) * 4 periods: with AudioBuffers = 2 the four
    // periods written reach it, with 4 it is twelve and the explicit start is needed.
    if (snd_pcm_state(w->pcmOut) != SND_PCM_STATE_RUNNING && snd_pcm_start(w->pcmOut) < 0) {
        LogError("th_scrivi start handler not successful");
        return false;
    }
    LogInfo("th_scrivi pcm callback started");
    return true;
}

Pass PlayWhileConnected(works* w, SoundPresence& presence) {
    SoundClock clock(w->AudioRate);
    while (w->wsConnected != 0) {
        if (!AudioWanted(w, w->setup->EnableWrite)) return Pass::Stop;
        if (presence.Gone(w)) {
            LogError("playback: the transceiver's sound device is gone");
            return Pass::Fail;
        }
        // Waits at most kCheckMs for room, so that the checks above keep running. The result is
        // not needed: MyRecCallback reads the device's state and room itself.
        snd_pcm_wait(w->pcmOut, kCheckMs);
        if (!MyRecCallback(w, clock)) return Pass::Fail;
    }
    return Pass::Next;
}

Pass Outcome(Wait r) { return r == Wait::Gone ? Pass::Fail : Pass::Stop; }

// From the configured device to the client's audio.
Pass ServeClient(works* w, SoundPresence& presence) {
    Pause(w, 2);
    // Chunks are stored from here on, so the ring must be allocated and its positions reset before
    // this.
    w->PlayReady = 1;
    Wait r = WaitFor(w, presence, kCheckMs, [w] { return w->wsConnected != 0; });
    if (r != Wait::Done) return Outcome(r);
    if (!PrepareDevice(w)) return Pass::Stop;
    // ReceiveRemoteAudio sets PlayRunning after the pre-buffer: with three chunks to collect,
    // PlayPrebuffer climbs from -3 to 0 and the fourth chunk starts playback. A client that leaves
    // earlier ends the wait too, hence the test of wsConnected below.
    r = WaitFor(w, presence, kPrebufferCheckMs, [w] { return w->PlayRunning != 0 || w->wsConnected == 0; });
    if (r != Wait::Done) return Outcome(r);
    if (w->wsConnected == 0) return Pass::Next;
    if (!StartPlayback(w)) return Pass::Fail;
    return PlayWhileConnected(w, presence);
}

// One client connection, from opening the device to closing it.
Pass PlayOnePass(works* w, const char* dev, SoundPresence& presence) {
    // The retries also end when playback is switched off, which is no failure, so the switch
    // decides between Fail and Stop.
    if (!OpenPlayback(w, dev)) return AudioWanted(w, w->setup->EnableWrite) ? Pass::Fail : Pass::Stop;
    if (!ConfigurePlaybackHw(w, w->pcmOut) || !AllocatePlaybackRing(w) || !ConfigurePlaybackSw(w, w->pcmOut))
        return Pass::Fail;
    const Pass p = ServeClient(w, presence);
    // On Fail the handle and the ring are left to ExitAUDIOwrite, which closes without draining.
    if (p != Pass::Fail) ClosePlayback(w);
    return p;
}

// Writes one period; an underrun prepares the device and writes it again.
snd_pcm_sframes_t WritePeriod(snd_pcm_t* pcm, const uint8_t* period) {
    snd_pcm_sframes_t r = snd_pcm_writei(pcm, period, kPeriodSize);
    if (r == -EPIPE && snd_pcm_prepare(pcm) >= 0) r = snd_pcm_writei(pcm, period, kPeriodSize);
    return r;
}
}  // namespace

bool MyRecCallback(works* w, SoundClock& clock) {
    snd_pcm_t* pcm = w->pcmOut;
    if (QueuePeriods(w) <= 0) return false;
    uint8_t period[kPeriodBytes];
    if (snd_pcm_state(pcm) == SND_PCM_STATE_XRUN) {
        LogError("prepare to output audio interface failed %d (%d - %s)", int(w->PlayReadPos), -EPIPE,
                 snd_strerror(-EPIPE));
        if (snd_pcm_prepare(pcm) < 0) return false;
    }
    // One device buffer's worth: a call can refill an emptied buffer, yet it ends even on a device
    // that has room at every turn.
    const int maxPeriods = w->AudioBuffers * 4;
    for (int n = 0; n < maxPeriods; ++n) {
        const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm);
        // After a recovered error the next call goes on; one that snd_pcm_recover cannot handle
        // ends playback as Fail.
        if (avail < 0) return snd_pcm_recover(pcm, int(avail), 1) >= 0;
        if (avail < kPeriodSize) return true;
        // Taken for good only once the device has it: a failed write is tried again.
        const int pos = NextPlaybackPeriod(w, period);
        const snd_pcm_sframes_t r = WritePeriod(pcm, period);
        if (r < 0) return snd_pcm_recover(pcm, int(r), 1) >= 0;
        if (r < kPeriodSize) return true;
        clock.Moved(kPeriodSize);
        PlaybackPeriodDone(w, pos);
    }
    return true;
}

void th_scrivi(works* w) {
    w->playback.status_th_scrivi = 0;
    w->PlayReady = 0;
    Pause(w, kStartPauseMs, [w] { return !AudioWanted(w, w->setup->EnableWrite); });
    char dev[sizeof w->setup->AudioOut];
    {
        // Copied once under the settings' lock, so a name changed later has no effect on the
        // running thread.
        std::lock_guard<std::mutex> lock(w->setup->mut);
        snprintf(dev, sizeof dev, "%s", w->setup->AudioOut);
    }
    SoundPresence presence;
    while (AudioWanted(w, w->setup->EnableWrite)) {
        const Pass p = PlayOnePass(w, dev, presence);
        if (p == Pass::Fail) return ExitAUDIOwrite(w);
        if (p == Pass::Stop) break;
    }
    Trace("output audio interface closed\n");
    LogInfo("output audio interface closed");
    if (w->pcmOut) ClosePlayback(w);
    w->setup->EnableWrite = '0';
    Trace("th_scrivi END\n");
}

// Serves failures at any stage of a pass, so pcmOut may be null and the ring empty here.
void ExitAUDIOwrite(works* w) {
    Trace("th_scrivi ERR\n");
    AddErrore(w, kAlarmAudioWrite);
    w->PlayReady = 0;
    if (w->pcmOut) snd_pcm_close(w->pcmOut);
    w->pcmOut = nullptr;
    w->playback.status_th_scrivi = 0;
    w->RemoteFail = 1;
    w->setup->EnableWrite = '0';
    FreePlaybackRing(w);
}
