/*
 * Prepares the playback device and the queue's memory for one pass of the playback thread. The
 * hardware step fixes the sample format and the buffer size, the ring is allocated from
 * ChunkSamples, and the software step sets when the device starts and when it reports room, then
 * resets the queue. Each step logs its own failure and returns false, which the caller treats as
 * the end of playback. The ring belongs to w and is replaced or emptied only under audioMut.
 */
#include <mutex>
#include <new>

#include "core/log.h"
#include "core/works.h"
#include "remote/audio.h"
#include "remote/audio_device.h"
#include "remote/audio_playback.h"
#include "remote/audio_rx.h"

namespace {
// Starts from everything the device offers and narrows it setting by setting, so
// snd_pcm_hw_params_any must come first. Nothing is installed on the device until PlaybackBuffer
// calls snd_pcm_hw_params.
bool PlaybackFormat(works* w, snd_pcm_t* pcm, snd_pcm_hw_params_t* hw) {
    if (!AlsaOk(snd_pcm_hw_params_any(pcm, hw), "cannot initialize playback hardware parameter structure (%s)"))
        return false;
    LogInfo("playback hw_params initialized");
    if (!AlsaOk(snd_pcm_hw_params_set_rate_resample(pcm, hw, 1), "cannot set playback resample to yes (%s)"))
        return false;
    if (!AlsaOk(snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED),
                "cannot set playback access type (%s)"))
        return false;
    LogInfo("playback hw_params access SND_PCM_ACCESS_RW_INTERLEAVED set");
    if (!AlsaOk(snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16_LE), "cannot set playback sample format (%s)"))
        return false;
    LogInfo("playback hw_params SND_PCM_FORMAT_S16_LE format set");
    // A local copy, because snd_pcm_hw_params_set_rate_near writes the rate it settled on back
    // into it; AudioRate stays as requested.
    unsigned rate = unsigned(w->AudioRate.load());
    if (!AlsaOk(snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, nullptr), "cannot set playback sample rate (%s)"))
        return false;
    LogInfo("playback hw_params rate set to %d", int(rate));
    if (!AlsaOk(snd_pcm_hw_params_set_channels(pcm, hw, 2), "Cannot set playback channel count (%s)")) return false;
    LogInfo("playback hw_params number of channels set to 2");
    return true;
}

bool PlaybackBuffer(works* w, snd_pcm_t* pcm, snd_pcm_hw_params_t* hw) {
    const int periods = w->AudioBuffers;
    int err = snd_pcm_hw_params_set_periods(pcm, hw, unsigned(periods), 0);
    if (err < 0) {
        LogError("Cannot set periods %d (%s)", periods, snd_strerror(err));
        Trace("Cannot set periods %d (%s)\n", periods, snd_strerror(err));
        return false;
    }
    // One device period is four playback periods: AudioBuffers = 4 gives a buffer of 16 *
    // kPeriodSize frames.
    const int frames = periods * kPeriodSize * 4;
    err = snd_pcm_hw_params_set_buffer_size(pcm, hw, snd_pcm_uframes_t(frames));
    if (err < 0) {
        LogError("Cannot set buffersize %d (%s)", frames, snd_strerror(err));
        Trace("Cannot set buffersize %d (%s)\n", frames, snd_strerror(err));
        return false;
    }
    if (!AlsaOk(snd_pcm_hw_params(pcm, hw), "cannot set playback parameters (%s)")) return false;
    LogInfo("playback hw_params set");
    return true;
}

bool SwThreshold(int err, const char* failText) {
    if (err >= 0) return true;
    LogError("%s", failText);
    Trace("%s\n", failText);
    return false;
}

bool PlaybackSwParams(works* w, snd_pcm_t* pcm, snd_pcm_sw_params_t* sw) {
    if (!AlsaOk(snd_pcm_sw_params_current(pcm, sw), "th_scrivi cannot set playback parameters (%s)")) return false;
    LogInfo("th_scrivi playback sw_params current");
    // The device starts by itself once all but one of its periods are filled: 12 of 16 playback
    // periods with AudioBuffers = 4.
    const int threshold = (w->AudioBuffers - 1) * kPeriodSize * 4;
    if (!SwThreshold(snd_pcm_sw_params_set_start_threshold(pcm, sw, snd_pcm_uframes_t(threshold)),
                     "th_scrivi start threshold not successful"))
        return false;
    LogInfo("th_scrivi start threshold set");
    // Lets snd_pcm_wait report room only when a whole device period is free, enough for four
    // playback periods.
    if (!SwThreshold(snd_pcm_sw_params_set_avail_min(pcm, sw, snd_pcm_uframes_t(kPeriodSize * 4)),
                     "th_scrivi avail min not successful"))
        return false;
    LogInfo("th_scrivi avail min set");
    // Takes audioMut itself, so the caller must not hold it.
    ResetPlaybackQueue(w);
    if (!AlsaOk(snd_pcm_sw_params(pcm, sw), "th_scrivi cannot set playback parameters (%s)")) return false;
    LogInfo("th_scrivi playback sw_params set");
    return true;
}
}  // namespace

bool ConfigurePlaybackHw(works* w, snd_pcm_t* pcm) {
    snd_pcm_hw_params_t* hw = nullptr;
    if (!AlsaOk(snd_pcm_hw_params_malloc(&hw), "cannot allocate playback hardware parameter structure (%s)"))
        return false;
    LogInfo("playback hw_params allocated");
    const bool ok = PlaybackFormat(w, pcm, hw) && PlaybackBuffer(w, pcm, hw);
    snd_pcm_hw_params_free(hw);
    return ok;
}

bool AllocatePlaybackRing(works* w) {
    // ReceiveRemoteAudio stores a chunk only while the ring has exactly this size, so the two
    // products must change together.
    const size_t bytes = size_t(kRingSlots) * size_t(w->ChunkSamples) * kFrameBytes;
    try {
        // A ring of no bytes could hold no chunk; it takes the same path as a failed allocation.
        if (bytes == 0) throw std::bad_alloc();
        std::lock_guard<std::mutex> lock(w->audioMut);
        w->AudioRing.assign(bytes, 0);
    } catch (const std::bad_alloc&) {
        LogError("playback buffer not allocated");
        Trace("playback buffer not allocated\n");
        return false;
    }
    LogInfo("playback buffer allocated (%d)", int(bytes));
    return true;
}

void FreePlaybackRing(works* w) {
    std::lock_guard<std::mutex> lock(w->audioMut);
    // The swap gives the memory back, which clear() would not do. The empty ring also makes
    // ReceiveRemoteAudio drop its chunk, and a second call changes nothing.
    std::vector<uint8_t>().swap(w->AudioRing);
}

// Must follow ConfigurePlaybackHw: ALSA accepts software parameters only once the hardware
// parameters are installed.
bool ConfigurePlaybackSw(works* w, snd_pcm_t* pcm) {
    snd_pcm_sw_params_t* sw = nullptr;
    if (!AlsaOk(snd_pcm_sw_params_malloc(&sw), "th_scrivi cannot allocate playback software parameter structure (%s)"))
        return false;
    LogInfo("th_scrivi playback sw_params allocated");
    const bool ok = PlaybackSwParams(w, pcm, sw);
    snd_pcm_sw_params_free(sw);
    if (ok) LogInfo("th_scrivi playback sw_params freed");
    return ok;
}
