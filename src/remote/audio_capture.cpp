#include <chrono>
#include <cstdio>
#include <mutex>
#include <vector>

#include "amp/alarms.h"
#include "core/log.h"
#include "core/works.h"
#include "remote/audio.h"
#include "remote/audio_device.h"
#include "remote/sound_device.h"
#include "remote/ws_frames.h"

namespace {
constexpr int kPresenceEveryMs = 2000;
constexpr int kWaitMs = 100;
// A device without a clock of its own always has data: the thread goes back
// to its checks after this many chunks.
constexpr int kMaxChunksPerCall = 10;

// Each call narrows the choice held in `hw`; the device itself is set only by snd_pcm_hw_params at
// the end, so a refusal on the way leaves it unconfigured.
bool CaptureHwParams(works* w, snd_pcm_t* pcm, snd_pcm_hw_params_t* hw) {
    if (!AlsaOk(snd_pcm_hw_params_any(pcm, hw), "cannot initialize capture hardware parameter structure (%s)"))
        return false;
    LogInfo("capture hw_params initialized");
    if (!AlsaOk(snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED),
                "cannot set capture access type (%s)"))
        return false;
    LogInfo("capture hw_params access SND_PCM_ACCESS_RW_INTERLEAVED set");
    if (!AlsaOk(snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16_LE), "cannot set capture sample format (%s)"))
        return false;
    LogInfo("capture hw_params SND_PCM_FORMAT_S16_LE format set");
    // The call may replace `rate` with the nearest one the device offers; the log line shows that
    // result, while AudioRate keeps the requested value.
    unsigned rate = unsigned(w->AudioRate.load());
    if (!AlsaOk(snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, nullptr), "cannot set capture sample rate (%s)"))
        return false;
    LogInfo("capture hw_params rate set to %d", int(rate));
    // The channel count must match exactly: a device that cannot deliver it ends the thread
    // through ExitAUDIOread.
    if (!AlsaOk(snd_pcm_hw_params_set_channels(pcm, hw, unsigned(w->CaptureChannels.load())),
                "cannot set capture channel count (%s)"))
        return false;
    LogInfo("capture hw_params number of channels set to %d", int(w->CaptureChannels));
    if (!AlsaOk(snd_pcm_hw_params(pcm, hw), "cannot set capture parameters (%s)")) return false;
    LogInfo("capture hw_params set");
    return true;
}

bool ConfigureCapture(works* w, snd_pcm_t* pcm) {
    snd_pcm_hw_params_t* hw = nullptr;
    if (!AlsaOk(snd_pcm_hw_params_malloc(&hw), "cannot allocate capture hardware parameter structure (%s)"))
        return false;
    LogInfo("capture hw_params allocated");
    const bool ok = CaptureHwParams(w, pcm, hw);
    // Freed before the result is tested, so a refused setting does not leak the structure.
    snd_pcm_hw_params_free(hw);
    if (!ok) return false;
    LogInfo("capture hw_params freed");
    if (!AlsaOk(snd_pcm_prepare(pcm), "cannot prepare capture audio interface for use (%s)")) return false;
    LogInfo("capture audio interface prepared");
    return true;
}

bool OpenCapture(works* w, const char* dev) {
    snd_pcm_t* pcm = nullptr;
    const int err = OpenWithRetries(
        w, &pcm, dev, SND_PCM_STREAM_CAPTURE, [w] { return AudioWanted(w, w->setup->EnableRead); },
        [dev](int, int attempt) { Trace("EIK 2 audio in %s (%i)\n", dev, attempt); });
    Trace("EIK 3 audio in %s\n", dev);
    if (!pcm) {
        LogError("cannot open capture audio device '%s' (%s) after %d/10\"", dev, snd_strerror(err),
                 kAudioOpenAttempts);
        Trace("cannot open capture audio device '%s' (%s)\n", dev, snd_strerror(err));
        return false;
    }
    w->pcmIn = pcm;
    LogInfo("capture audio interface %s opened", dev);
    w->capture.status_th_leggi = 1;
    return true;
}

// Overruns and suspends restart the capture; anything else ends it.
bool RecoverCapture(snd_pcm_t* pcm, int err) {
    // After an overrun the recovery only prepares the stream again; capture delivers nothing until
    // it is started.
    if (snd_pcm_recover(pcm, err, 1) < 0 || snd_pcm_start(pcm) < 0) {
        LogError("capture audio interface failed (%s)", snd_strerror(err));
        return false;
    }
    return true;
}

// Runs the chunks until the switch drops; false when the device failed or went away.
bool CaptureLoop(works* w, std::vector<int16_t>& chunk) {
    SoundClock clock(w->AudioRate);
    SoundPresence presence;
    // Already due, so the first pass of the loop checks the device's presence.
    auto nextCheck = std::chrono::steady_clock::now();
    while (AudioWanted(w, w->setup->EnableRead)) {
        // The limit lets the loop see a dropped switch while no data arrives. A timeout returns 0,
        // which is no error.
        const int r = snd_pcm_wait(w->pcmIn, kWaitMs);
        if (r < 0 && !RecoverCapture(w->pcmIn, r)) return false;
        if (!MyCallback(w, chunk.data(), clock)) return false;
        if (std::chrono::steady_clock::now() < nextCheck) continue;
        // Counted from the due time, not from now, so slow passes do not stretch the interval.
        nextCheck += std::chrono::milliseconds(kPresenceEveryMs);
        if (presence.Gone(w)) {
            LogError("capture: the transceiver's sound device is gone");
            return false;
        }
    }
    return true;
}

void CloseCapture(works* w) {
    AlsaOk(snd_pcm_drop(w->pcmIn), "cannot drop capture pcm handler (%s)");
    AlsaOk(snd_pcm_drain(w->pcmIn), "cannot drain capture pcm handler (%s)");
    LogInfo("buffer freed");
    LogInfo("capture audio interface closed");
    snd_pcm_close(w->pcmIn);
    w->pcmIn = nullptr;
    w->capture.status_th_leggi = 0;
}
}  // namespace

bool MyCallback(works* w, int16_t* chunk, SoundClock& clock) {
    snd_pcm_t* pcm = w->pcmIn;
    const int frames = w->ChunkSamples;
    for (int n = 0; n < kMaxChunksPerCall; ++n) {
        const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm);
        if (avail < 0) return RecoverCapture(pcm, int(avail));
        // Reading only when a whole chunk is there keeps snd_pcm_readi from blocking. With
        // ChunkSamples 480 and 1100 frames available, two chunks are sent and 140 frames stay for
        // the next call.
        if (avail < frames) return true;
        const snd_pcm_sframes_t got = snd_pcm_readi(pcm, chunk, snd_pcm_uframes_t(frames));
        if (got < 0) return RecoverCapture(pcm, int(got));
        clock.Moved(long(got));
        if (got < frames) return true;
        // A mono read fills only the first half of the buffer; after widening, the sender gets the
        // same stereo layout in both cases.
        if (w->CaptureChannels == 1) WidenToStereo(chunk, frames);
        sendWebSockAudioFrame(w, chunk);
    }
    return true;
}

void th_leggi(works* w) {
    char dev[sizeof w->setup->AudioIn];
    {
        std::lock_guard<std::mutex> lock(w->setup->mut);
        snprintf(dev, sizeof dev, "%s", w->setup->AudioIn);
        w->CaptureChannels = w->setup->InChannels[0] == '2' ? 2 : 1;
    }
    w->capture.status_th_leggi = 0;
    if (!OpenCapture(w, dev)) {
        if (AudioWanted(w, w->setup->EnableRead))
            ExitAUDIOread(w);
        else
            Trace("th_leggi END\n");
        return;
    }
    if (!ConfigureCapture(w, w->pcmIn)) return ExitAUDIOread(w);
    if (w->ChunkSamples <= 0) {
        LogError("capture buffer not allocated");
        Trace("capture buffer not allocated\n");
        return ExitAUDIOread(w);
    }
    // Room for a whole stereo chunk, also when one channel is captured and widened.
    std::vector<int16_t> chunk(size_t(w->ChunkSamples) * 2);
    LogInfo("capture buffer allocated (%d)", int(chunk.size() * sizeof(int16_t)));
    if (!AlsaOk(snd_pcm_start(w->pcmIn), "cannot start capture pcm handler (%s)")) return ExitAUDIOread(w);
    if (!CaptureLoop(w, chunk)) return ExitAUDIOread(w);
    CloseCapture(w);
    w->setup->EnableRead = '0';
    Trace("th_leggi END\n");
}

void ExitAUDIOread(works* w) {
    Trace("th_leggi ERR\n");
    AddErrore(w, kAlarmAudioRead);
    if (w->pcmIn) snd_pcm_close(w->pcmIn);
    w->pcmIn = nullptr;
    w->capture.status_th_leggi = 0;
    w->RemoteFail = 1;
    w->setup->EnableRead = '0';
    w->PlayReady = 0;
}
