/*
 * Splits a receive buffer into command frames and builds the texts sent back. ScanFrame looks only
 * at the front of the buffer and keeps no state, so a caller repeats it, dropping the consumed
 * bytes each time, until it reports that more is needed. A frame it returns may still fail
 * CommandCrcOk, so the CRC has to be checked separately.
 */
#include "amp/frame.hpp"

#include "amp/crc8.hpp"

namespace ampemu {
namespace {

bool Printable(char c) { return c > ' ' && c < 0x7F; }

bool LowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// A frame glued behind junk still carries a valid CRC; find where it starts.
std::size_t ValidSuffixStart(std::string_view candidate) {
    for (std::size_t k = 1; k + 3 <= candidate.size(); ++k) {
        const std::string_view tail = candidate.substr(k);
        if (LowerHex(tail[0]) && LowerHex(tail[1]) && tail[2] >= 'A' && tail[2] <= 'Z' && CommandCrcOk(tail)) {
            return k;
        }
    }
    return 0;
}

}  // namespace

ScanResult ScanFrame(std::string_view buffer) {
    std::size_t junk = 0;
    while (junk < buffer.size() && !Printable(buffer[junk])) ++junk;
    if (junk > 0) return {ScanKind::kJunk, junk, {}};

    const std::size_t window = buffer.size() < kMaxFrame ? buffer.size() : kMaxFrame;
    for (std::size_t i = 0; i < window; ++i) {
        const char c = buffer[i];
        // i is at least 1 here, as the first byte was printable; the next call drops the stray
        // byte itself.
        if (!Printable(c)) return {ScanKind::kJunk, i, {}};
        if (c != ';') continue;
        const std::string_view candidate = buffer.substr(0, i + 1);
        if (!CommandCrcOk(candidate)) {
            const std::size_t skip = ValidSuffixStart(candidate);
            if (skip > 0) return {ScanKind::kJunk, skip, {}};
        }
        return {ScanKind::kFrame, i + 1, candidate};
    }
    // With 60 bytes and no ';' in the first 48, 13 are dropped and 47 kept.
    if (buffer.size() >= kMaxFrame) {
        // No frame is this long; keep only a tail that could still start one.
        return {ScanKind::kJunk, buffer.size() - (kMaxFrame - 1), {}};
    }
    return {};
}

bool CommandCrcOk(std::string_view frame) {
    if (frame.size() < 3) return false;
    const std::string_view text = frame.substr(2);
    return frame.substr(0, 2) == HexByte(Crc8(text), false);
}

std::string FrameReply(std::string_view text) {
    std::string out = HexByte(Crc8(text), true);
    out.append(text);
    return out;
}

std::string RejectText(std::string_view text) {
    const char first = text.size() > 1 ? text[0] : '?';
    const char second = text.size() > 2 ? text[1] : '?';
    return {first, second, '?', ';'};
}

}  // namespace ampemu
