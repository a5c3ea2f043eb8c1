/*
 * Builds the messages the simulated transceiver sends and takes apart the commands it receives.
 * StatusBlock and SpectrumLine turn a VynState into payload bytes, and Header makes the prefix
 * that goes before a payload. In the other direction CommandReader cuts the input with a
 * MessageSplitter and changes the same state, so a command shows in the next block built.
 */
#include "vyn/extio.hpp"

#include <cmath>
#include <cstdlib>

namespace vynemu {
namespace {

constexpr std::size_t kMaxMessage = 200;

// Values 10 to 15 become the characters after '9', not letters: 10 gives ':' and 15 gives '?'.
char Digit(unsigned v) { return static_cast<char>(0x30 + (v & 0xF)); }

// `count` hexadecimal digits of `v`, most significant first.
void PutHex(std::string& out, std::uint32_t v, int count) {
    for (int i = count - 1; i >= 0; --i) out.push_back(Digit(v >> (4 * i)));
}

char Byte(unsigned v) { return static_cast<char>(v & 0xFF); }

std::uint32_t NextNoise(std::uint32_t& x) {
    // Unsigned overflow wraps by design. The top byte is used because the low bits of such a
    // generator repeat after short periods.
    x = x * 1664525u + 1013904223u;
    return x >> 24;
}

}  // namespace

// Length 31 is 0x1F and gives "?100"; length 1024 is 0x400 and gives "0040".
std::string Header(int type, char kind, int length) {
    std::string h;
    h.push_back(Byte(static_cast<unsigned>(type)));
    h.push_back(kind);
    for (int i = 0; i < 4; ++i) h.push_back(Digit(static_cast<unsigned>(length) >> (4 * i)));
    return h;
}

// Bytes are pushed strictly in order, so adding or dropping one shifts all that follow. Numbers
// here go most significant digit first, unlike the header's length: the pitch 600 is 0x258 and
// gives "258".
std::string StatusBlock(const VynState& s, bool carryB) {
    std::string b;
    b.push_back(Byte((s.vfoB ? 0x20 : 0) | (carryB ? 0x10 : 0)));
    PutHex(b, carryB ? s.freqB : s.freqA, 8);
    const unsigned mode = static_cast<unsigned>(carryB ? s.modeB : s.modeA);
    b.push_back(Byte(0x80 | (s.tx ? 0x40 : 0) | (mode & 0xF)));
    b.push_back(Byte(0x40 | (s.audio ? 0x01 : 0)));  // volume selector 0: b22 is the main volume
    b.push_back(Byte(0x40 | (s.antenna ? 0x20 : 0) | (static_cast<unsigned>(s.squelch) & 0xF)));
    b.push_back(Byte(0x80 | (2u << 3) | 1u));  // filter and shift controls
    b.push_back(Byte(0x40 | 3u));
    b.push_back(Byte(0x30));  // noise reduction off
    b.push_back(Byte(0x30));  // noise blanker off
    b.push_back(Byte(0x60 | 4u));
    b.push_back(Byte(0x60 | 9u));
    b.push_back(Byte(0x30 | 2u));
    b.push_back(Byte(0x60 | (1u << 2) | 1u));
    b.push_back(Byte(0x40));  // attenuator, LP and AN controls off
    b.push_back(Byte(211));   // zero of the b21 word
    b.push_back(Byte(static_cast<unsigned>(s.volume) & 0x7F));
    PutHex(b, kCwPitchHz, 3);
    PutHex(b, 0, 5);  // no offset
    return b;
}

// An offset of 1000 Hz is 5.33 bins, so the tone lands in bin 517.
int ToneBin(int offsetHz) { return kCentreBin + static_cast<int>(std::lround(offsetHz / kHzPerBin)); }

std::string SpectrumLine(const VynState& s, std::uint32_t& noise) {
    std::string line(kSpectrumBins, '\0');
    // Gives bytes 82 to 85, that is levels -110 to -107.
    for (auto& c : line) c = Byte(static_cast<unsigned>(192 + kNoiseFloor) + NextNoise(noise) % 4);
    const int bin = ToneBin(s.toneOffsetHz);
    if (s.toneOn && bin >= 0 && bin < kSpectrumBins) {
        line[static_cast<std::size_t>(bin)] = Byte(static_cast<unsigned>(s.toneLevel + 192));
    }
    return line;
}

std::vector<std::string> MessageSplitter::Feed(std::string_view bytes) {
    std::vector<std::string> out;
    for (const char c : bytes) {
        partial_.push_back(c);
        if (c == ';') {
            out.push_back(std::move(partial_));
            partial_.clear();
        } else if (partial_.size() >= kMaxMessage) {
            partial_.clear();
        }
    }
    return out;
}

std::vector<std::string> CommandReader::Feed(std::string_view bytes, VynState& s) {
    MessageSplitter split;
    std::vector<std::string> msgs;
    {
        std::string all = partial_ + std::string(bytes);
        const std::size_t end = all.rfind(';');
        // Only the text after the last ';' is kept for the next call, so the local splitter gets
        // whole messages and may be discarded.
        partial_ = end == std::string::npos ? all : all.substr(end + 1);
        if (partial_.size() > kMaxMessage) partial_.clear();
        if (end != std::string::npos) msgs = split.Feed(std::string_view(all).substr(0, end + 1));
    }
    std::vector<std::string> logged;
    for (std::size_t i = 0; i < msgs.size(); ++i) {
        const std::string& m = msgs[i];
        if (m == "RX;") s.tx = false;
        if (m.rfind("TX", 0) == 0) s.tx = true;
        if (m.size() == 7 && m.rfind("TQ", 0) == 0) s.tunePower = std::atoi(m.c_str() + 2);
        // The pair is joined only when both commands finish in the same call; otherwise they are
        // logged separately, and TX2 still sets tx through the prefix test above.
        if (m == "TU120;" && i + 1 < msgs.size() && msgs[i + 1] == "TX2;") {
            s.tx = true;
            logged.push_back(m + msgs[++i]);
            continue;
        }
        logged.push_back(m);
    }
    return logged;
}

}  // namespace vynemu
