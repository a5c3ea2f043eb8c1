#include "remote/sound_device.h"

namespace {
// The names resolve in the system's own ALSA configuration.
class BoardSoundDevice final : public SoundDevice {
public:
    int Open(snd_pcm_t** pcm, const char* name, snd_pcm_stream_t stream) override {
        *pcm = nullptr;
        return snd_pcm_open(pcm, name, stream, 0);
    }
    bool KeepsTime() const override { return true; }
};
}  // namespace

SoundDevice& BoardSound() {
    static BoardSoundDevice sound;
    return sound;
}
