/*
 * Converts between WAV files and a Wav holding interleaved 16-bit samples with their rate and
 * channel count. Reading loads the whole file and walks its chunks until the audio is found, and
 * writing builds the complete file in memory first. Values are put together byte by byte, so the
 * host's byte order does not matter.
 */
#include "wav.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

void Put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += char(v >> (8 * i));
}
void Put16(std::string& s, uint16_t v) {
    s += char(v);
    s += char(v >> 8);
}
}  // namespace

bool ReadWav(const std::string& path, Wav& wav, std::string& err) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        err = "cannot open " + path;
        return false;
    }
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 12 || memcmp(b.data(), "RIFF", 4) != 0 || memcmp(b.data() + 8, "WAVE", 4) != 0) {
        err = "not a WAV file";
        return false;
    }
    bool haveFmt = false;
    for (size_t at = 12; at + 8 <= b.size();) {
        const uint32_t len = Le32(b.data() + at + 4);
        const uint8_t* body = b.data() + at + 8;
        const size_t avail = b.size() - at - 8;
        // Longer format chunks are accepted, as only the first 16 bytes are used.
        if (memcmp(b.data() + at, "fmt ", 4) == 0 && len >= 16 && avail >= 16) {
            if (Le16(body) != 1 || Le16(body + 14) != 16) {
                err = "only 16-bit PCM is played";
                return false;
            }
            wav.channels = Le16(body + 2);
            wav.rate = int(Le32(body + 4));
            haveFmt = true;
        } else if (memcmp(b.data() + at, "data", 4) == 0 && haveFmt) {
            // A file cut short still gives the samples it has.
            const size_t n = (len < avail ? len : avail) / 2;
            wav.samples.resize(n);
            for (size_t i = 0; i < n; ++i) wav.samples[i] = int16_t(Le16(body + 2 * i));
            return true;
        }
        // Chunks are padded to an even length: 5 bytes of content move on by 14.
        at += 8 + len + (len & 1);
    }
    err = "no audio data";
    return false;
}

bool WriteWav(const std::string& path, const Wav& wav) {
    const uint32_t bytes = uint32_t(wav.samples.size() * 2);
    std::string h = "RIFF";
    // 4 bytes for "WAVE", 24 for the format chunk and 8 for the data header make 36.
    Put32(h, 36 + bytes);
    h += "WAVEfmt ";
    Put32(h, 16);
    Put16(h, 1);
    Put16(h, uint16_t(wav.channels));
    Put32(h, uint32_t(wav.rate));
    Put32(h, uint32_t(wav.rate * wav.channels * 2));
    Put16(h, uint16_t(wav.channels * 2));
    Put16(h, 16);
    h += "data";
    Put32(h, bytes);
    for (int16_t s : wav.samples) Put16(h, uint16_t(s));
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = fwrite(h.data(), 1, h.size(), f) == h.size();
    // fclose writes out what is still buffered, so its failure counts as a failed write.
    return fclose(f) == 0 && ok;
}
