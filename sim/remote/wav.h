#pragma once
// 16-bit PCM WAV files: the audio the remote client plays and records.

#include <cstdint>
#include <string>
#include <vector>

struct Wav {
    int rate = 48000;
    int channels = 2;
    std::vector<int16_t> samples;  // interleaved
};

// Reads a PCM 16-bit file; false (with `err` set) for anything else.
bool ReadWav(const std::string& path, Wav& wav, std::string& err);
bool WriteWav(const std::string& path, const Wav& wav);
