#include "remote/audio_device.h"

#include <chrono>
#include <cstdio>

#include "core/log.h"
#include "core/platform.h"
#include "core/wake.h"
#include "core/works.h"
#include "remote/audio.h"
#include "remote/sound_device.h"
#include "trx/cat_bridge.h"

bool AudioWanted(const works* w, const std::atomic<char>& sw) { return sw == '1' && w->Run != 0; }

int OpenWithRetries(works* w, snd_pcm_t** pcm, const char* name, snd_pcm_stream_t stream,
                    const std::function<bool()>& wanted, const std::function<void(int, int)>& tracePause) {
    int err = -ENODEV;
    for (int attempt = 1; attempt <= kAudioOpenAttempts && wanted(); ++attempt) {
        err = ThePlatform().sound->Open(pcm, name, stream);
        if (err >= 0) return err;
        tracePause(err, attempt);
        Pause(w, kAudioOpenPauseMs, [&wanted] { return !wanted(); });
    }
    return err;
}

bool AlsaOk(int err, const char* failFmt) {
    if (err >= 0) return true;
    char text[200];
    // `failFmt` serves as the format itself, so it must hold exactly one %s.
    snprintf(text, sizeof text, failFmt, snd_strerror(err));
    LogError("%s", text);
    Trace("%s\n", text);
    return false;
}

void WidenToStereo(int16_t* pcm, int frames) {
    // Runs from the end so that no sample is overwritten before it is read: of a, b, c, first c
    // goes to 4 and 5, then b to 2 and 3, then a to 0 and 1.
    for (int i = frames - 1; i >= 0; --i) {
        pcm[2 * i + 1] = pcm[i];
        pcm[2 * i] = pcm[i];
    }
}

bool SoundPresence::Gone(works* w) {
    constexpr long long kEveryMs = 1000;
    const long long now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    if (lastMs_ < 0 || now - lastMs_ >= kEveryMs) {
        lastMs_ = now;
        gone_ = VerifyAudioVYN(w) == 0;
    }
    return gone_;
}
