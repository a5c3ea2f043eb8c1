#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/log.h"
#include "core/paths.h"
#include "remote/sound_device.h"

namespace {
// The simulation's PCM definitions. The file finds its data files through
// `karvel.root`, defined here before it is read.
snd_config_t* LoadSimConfig(const std::string& rootDir) {
    snd_config_t* top = nullptr;
    if (snd_config_top(&top) < 0) return nullptr;
    const std::string root = "karvel.root \"" + rootDir + "\"\n";
    const std::string path = RootPath("/etc/asound.conf");
    snd_input_t* in = nullptr;
    int err = snd_input_buffer_open(&in, root.c_str(), ssize_t(root.size()));
    if (err >= 0) {
        err = snd_config_load(top, in);
        snd_input_close(in);
    }
    if (err >= 0) err = snd_input_stdio_open(&in, path.c_str(), "r");
    if (err >= 0) {
        err = snd_config_load(top, in);
        snd_input_close(in);
    }
    if (err < 0) {
        LogError("sound devices: cannot read %s (%s)", path.c_str(), snd_strerror(err));
        snd_config_delete(top);
        return nullptr;
    }
    return top;
}

// Loaded once per root. A tree is kept for the whole run: devices opened
// from it may still refer to it.
snd_config_t* SimConfig() {
    static std::mutex mut;
    // Never destroyed: devices may still be closing while the program exits.
    static auto* loaded = new std::vector<std::pair<std::string, snd_config_t*>>;
    const std::string root = KarvelRoot();
    std::lock_guard<std::mutex> lock(mut);
    for (const auto& [dir, config] : *loaded)
        if (dir == root) return config;
    snd_config_t* config = LoadSimConfig(root);
    if (config) loaded->emplace_back(root, config);
    return config;
}

// The names resolve in the root's PCM definitions: files, which take and
// give samples as fast as they are asked.
class SimSoundDevice final : public SoundDevice {
public:
    int Open(snd_pcm_t** pcm, const char* name, snd_pcm_stream_t stream) override {
        *pcm = nullptr;
        snd_config_t* config = SimConfig();
        if (!config) return -ENOENT;
        return snd_pcm_open_lconf(pcm, name, stream, 0, config);
    }
    bool KeepsTime() const override { return false; }
};
}  // namespace

SoundDevice& SimSound() {
    static SimSoundDevice sound;
    return sound;
}
