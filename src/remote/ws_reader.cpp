/*
 * Cuts frames out of a receive buffer and tells what they ask for, without copying payloads.
 * ParseFrame must first return Frame; UnmaskFrame then turns the payload into plain bytes in
 * place, and DecodeCommand or ControlOf reads the result. The commands point into that buffer, so
 * they hold only as long as its bytes stay where they are.
 */
#include "remote/ws_reader.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr uint8_t kText = 0x81, kBinary = 0x82;
constexpr uint8_t kMaskBit = 0x80;
constexpr uint8_t kLen16 = 126, kLen64 = 127;

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
}  // namespace

FrameStatus ParseFrame(const uint8_t* buf, size_t n, size_t limit, WsFrame* f) {
    if (n < 2) return FrameStatus::NeedMore;
    *f = WsFrame{};
    f->h0 = buf[0];
    f->masked = (buf[1] & kMaskBit) != 0;
    const uint8_t code = buf[1] & ~kMaskBit;
    if (code == kLen64) return FrameStatus::Refused;
    size_t head = 2;
    if (code == kLen16) {
        if (n < 4) return FrameStatus::NeedMore;
        f->len = size_t(buf[2]) << 8 | buf[3];
        head = 4;
    } else {
        f->len = code;
    }
    // The dialect's text frames are keyed without saying so.
    const bool keyed = f->masked || f->h0 == kText;
    if (keyed) head += 4;
    // A text frame 0x81 0x05 has its key at offsets 2 to 5, its payload at 6 and a total of 11
    // bytes.
    f->payload = head;
    f->total = head + f->len;
    // Tested before the frame is complete: one that cannot fit is turned away by its header, since
    // waiting for more bytes would never end.
    if (f->total > limit) return FrameStatus::TooLong;
    if (n < f->total) return FrameStatus::NeedMore;
    if (keyed) {
        std::memcpy(f->key, buf + head - 4, 4);
        // From here on masked means keyed, so UnmaskFrame treats the unannounced text keys as
        // well.
        f->masked = true;
    }
    return FrameStatus::Frame;
}

// Call it once per frame, as a second XOR would bring the keyed bytes back.
void UnmaskFrame(uint8_t* buf, const WsFrame& f) {
    if (!f.masked) return;
    for (size_t i = 0; i < f.len; ++i) buf[f.payload + i] ^= f.key[i % 4];
}

namespace {
struct TagKind {
    char tag[3];
    bool extended;
    WsCmd kind;
};
// A tag counts only with its own length form: "SP" and "SO" need the 16-bit one even for a short
// payload, the others the 7-bit one.
constexpr TagKind kTags[] = {
    {"CA", false, WsCmd::Cat},     {"ST", false, WsCmd::Status},  {"SC", false, WsCmd::ExtIo},
    {"PA", false, WsCmd::ExtIoPa}, {"SP", true, WsCmd::Spectrum}, {"SO", true, WsCmd::Audio},
};

WsCommand Audio(const uint8_t* p, size_t len) {
    // "SO", a 4-byte length N, then N audio bytes that must all be there.
    if (len < 6) return {};
    const uint32_t n = Be32(p + 2);
    // The check for 6 bytes comes first so that this subtraction cannot wrap. Bytes beyond N are
    // ignored.
    if (n > len - 6) return {};
    return {WsCmd::Audio, p + 6, n};
}
}  // namespace

WsCommand DecodeCommand(const uint8_t* buf, const WsFrame& f) {
    const uint8_t* p = buf + f.payload;
    if (f.h0 == kText) return {WsCmd::Text, p, f.len};
    if (f.h0 != kBinary || f.len < 2) return {};
    const bool extended = (buf[1] & ~kMaskBit) == kLen16;
    for (const TagKind& t : kTags) {
        if (t.extended != extended || std::memcmp(p, t.tag, 2) != 0) continue;
        if (t.kind == WsCmd::Audio) return Audio(p, f.len);
        return {t.kind, p + 2, std::min(f.len - 2, kWsCmdMax)};
    }
    return {};
}

WsControl ControlOf(const uint8_t* buf, const WsFrame& f) {
    if ((f.h0 & 0x08) == 0) return WsControl::None;
    // Control frames are never fragmented and never long.
    if ((f.h0 & 0x80) == 0 || f.len > 125 || (buf[1] & ~kMaskBit) > 125) return WsControl::Bad;
    switch (f.h0 & 0x0F) {
    case 0x8:
        return WsControl::Close;
    case 0x9:
        return WsControl::Ping;
    case 0xA:
        return WsControl::Pong;
    default:
        return WsControl::Bad;
    }
}

size_t WsRxLimit(int chunkSamples) {
    // In 64 bits: on the board's 32-bit size_t a large chunk would wrap.
    const uint64_t samples = chunkSamples > 0 ? uint64_t(chunkSamples) : 0;
    // 1024 samples give 14 + 4096 = 4110 bytes; 100 give 414, which is raised to 1024.
    return size_t(std::clamp<uint64_t>(4 + 4 + 6 + samples * 4, kWsRxBase, kWsRxCeiling));
}
