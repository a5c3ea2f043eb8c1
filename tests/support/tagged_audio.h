#pragma once
// Audio whose every chunk carries its number as the value of all its
// samples, so that what a playback device played shows which chunk went out
// when, and a chunk played twice is seen.

#include <cstdint>
#include <string>
#include <vector>

// Raw stereo 16-bit little-endian PCM: `chunks` chunks of `frames` frames,
// chunk k (from 0) holding the value k + 1.
inline std::string TaggedChunks(int chunks, int frames) {
    std::string pcm;
    for (int k = 0; k < chunks; ++k)
        for (int i = 0; i < frames * 2; ++i) {
            pcm += char((k + 1) & 0xFF);
            pcm += char(((k + 1) >> 8) & 0xFF);
        }
    return pcm;
}

// One run of a tag in played stereo PCM (the left channel): its length in
// frames and the silent frames before it.
struct PlayedRun {
    int16_t tag;
    size_t frames, silenceBefore;
};

inline std::vector<PlayedRun> TaggedRuns(const std::string& pcm) {
    std::vector<PlayedRun> runs;
    size_t silence = 0;
    for (size_t i = 0; i + 3 < pcm.size(); i += 4) {
        const int16_t v = int16_t(uint8_t(pcm[i]) | uint8_t(pcm[i + 1]) << 8);
        if (v == 0) {
            ++silence;
        } else if (!runs.empty() && runs.back().tag == v && silence == 0) {
            ++runs.back().frames;
        } else {
            runs.push_back({v, 1, silence});
            silence = 0;
        }
    }
    return runs;
}
