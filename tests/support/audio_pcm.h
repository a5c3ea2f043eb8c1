#pragma once
// 16-bit little-endian PCM at 48 kHz for the remote audio paths: tones, WAV
// files, and audio whose every chunk carries its number as the value of all
// its samples, so that what a playback device played shows which chunk went
// out when, and a chunk played twice is seen.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

constexpr int kPcmRate = 48000;

inline std::string Le16(int16_t v) { return {char(v & 0xFF), char(uint16_t(v) >> 8)}; }
inline std::string Le32(uint32_t v) { return Le16(int16_t(v & 0xFFFF)) + Le16(int16_t(v >> 16)); }

// A sine of `hz`, `channels` interleaved.
inline std::string Tone(int hz, double seconds, int channels) {
    std::string pcm;
    for (int i = 0; i < int(seconds * kPcmRate); ++i) {
        const int16_t s = int16_t(9000 * std::sin(2 * M_PI * hz * i / kPcmRate));
        for (int c = 0; c < channels; ++c) pcm += Le16(s);
    }
    return pcm;
}

// A WAV file of stereo PCM.
inline std::string StereoWav(const std::string& pcm) {
    return "RIFF" + Le32(uint32_t(36 + pcm.size())) + "WAVEfmt " + Le32(16) + Le16(1) + Le16(2) + Le32(kPcmRate) +
           Le32(kPcmRate * 4) + Le16(4) + Le16(16) + "data" + Le32(uint32_t(pcm.size())) + pcm;
}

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
