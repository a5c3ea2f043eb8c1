/*
 * Tests the WebSocket side of the remote link on byte arrays, without a socket. The first part
 * covers the handshake: the accept value and a request parser that is fed in pieces and keeps its
 * progress in UpgradeState. The second follows a received frame in its required order: ParseFrame
 * finds its end, UnmaskFrame undoes the key in place, and DecodeCommand reads tag and data. The
 * last test checks the buffer limit that ParseFrame is given.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "remote/ws_reader.h"
#include "remote/ws_upgrade.h"

namespace {
using Bytes = std::vector<uint8_t>;

std::string Accept(const char* key) {
    char out[kWsAcceptLen];
    WsAcceptKey(key, out);
    return out;
}

// The Connection line names both keep-alive and Upgrade; a case below shows that Upgrade alone is
// not accepted.
const char* kRequest =
    "GET /chat HTTP/1.1\r\n"
    "Host: 127.0.0.1:6666\r\n"
    "Upgrade: websocket\r\n"
    "Connection: keep-alive, Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
    "Sec-WebSocket-Protocol: chat\r\n"
    "Sec-WebSocket-Version: 13\r\n"
    "\r\n";

// Feeds `text` in pieces of `step` bytes; returns the bytes left after the request.
size_t FeedAll(UpgradeState& s, const std::string& text, size_t step) {
    size_t at = 0;
    while (at < text.size() && !s.done) {
        const size_t n = std::min(step, text.size() - at);
        // The parser returns how many bytes it took, which can be fewer than offered in the call
        // that completes the request. The loop relies on progress in each call before that.
        at += UpgradeFeed(s, reinterpret_cast<const uint8_t*>(text.data() + at), n);
    }
    return text.size() - at;
}
}  // namespace

TEST(WsUpgrade, AcceptValueOfTheRfcExampleAndOfAZeroByteDigest) {
    EXPECT_EQ(Accept("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    // SHA-1 of "x3JJHMbDL1EzLkh9GBhXDw==" + GUID begins with a 0x1d byte and
    // holds a 0x00 later on: all 20 bytes must be encoded.
    EXPECT_EQ(Accept("x3JJHMbDL1EzLkh9GBhXDw=="), "HSmrc0sMlYUkAGmm5OPpG2HaGWk=");
}

TEST(WsUpgrade, CompleteRequestInAnyPiecesLeavesTheFollowingBytes) {
    // Step 1 splits even the line ends; 4096 offers the request and the start of the next frame in
    // one call, which must leave those 2 bytes alone.
    for (size_t step : {size_t(1), size_t(7), size_t(4096)}) {
        UpgradeState s;
        const size_t left = FeedAll(s, std::string(kRequest) + "\x81\x03", step);
        EXPECT_TRUE(s.done) << step;
        EXPECT_EQ(left, 2u) << step;
        EXPECT_STREQ(s.key, "dGhlIHNhbXBsZSBub25jZQ==");
    }
}

TEST(WsUpgrade, RequestsThatAreNotUpgrades) {
    const std::string full = kRequest;
    // The line must occur in the request: erase() and replace() throw when find() returns npos.
    auto without = [&](const std::string& line) {
        std::string t = full;
        t.erase(t.find(line), line.size());
        return t;
    };
    auto replaced = [&](const std::string& line, const std::string& by) {
        std::string t = full;
        t.replace(t.find(line), line.size(), by);
        return t;
    };
    // The repeated header keeps the number of lines unchanged, so counting lines or matches is not
    // enough. In the last case the filler runs straight into "Host", so that header lies inside a
    // line longer than kUpgradeLineMax and must not count.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"plain Connection: Upgrade", replaced("Connection: keep-alive, Upgrade", "Connection: Upgrade")},
        {"no key", without("Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n")},
        {"empty key", replaced("dGhlIHNhbXBsZSBub25jZQ==", "")},
        {"over-long key", replaced("dGhlIHNhbXBsZSBub25jZQ==", std::string(kWsKeyMax + 1, 'A'))},
        {"a header repeated instead of another", replaced("Host: 127.0.0.1:6666", "GET / HTTP/1.1")},
        {"no empty line yet", full.substr(0, full.size() - 2)},
        {"header inside an over-long line", std::string(kUpgradeLineMax - 2, 'a') + full.substr(full.find("Host"))},
    };
    for (const auto& c : cases) {
        UpgradeState s;
        FeedAll(s, c.text, 5);
        EXPECT_FALSE(s.done) << c.name;
    }
}

namespace {
struct ParseCase {
    const char* name;
    Bytes frame;
    size_t limit;
    FrameStatus status;
    size_t total;
};
}  // namespace

// A text frame carries 4 key bytes even with the mask bit clear: 0x81 0x03 takes 2 + 4 + 3 = 9. A
// binary one has a key only when the bit is set, so length 4 takes 6 bytes, or 10 as 0x84. The
// limit applies to the whole frame: 0x03FC is 1020, plus 4 makes 1024 and fits, one more is too
// long. That is decided from the header, since waiting for data that cannot fit would never end.
TEST(WsFrames, Delimiting) {
    Bytes audio = {0x82, 126, 0x00, 0x0A, 'S', 'O', 0, 0, 0, 4, 1, 2, 3, 4};
    Bytes big16 = {0x82, 126, 0xFF, 0xFF, 'S', 'O'};
    const ParseCase cases[] = {
        {"short text: 9 bytes for 3 payload bytes", {0x81, 0x03, 1, 2, 3, 4, 'a', 'b', 'c'}, 1024, FrameStatus::Frame, 9},
        {"short binary: 2 + L", {0x82, 0x04, 'C', 'A', 'x', 'y'}, 1024, FrameStatus::Frame, 6},
        {"masked binary carries a key", {0x82, 0x84, 1, 2, 3, 4, 'C', 'A', 'x', 'y'}, 1024, FrameStatus::Frame, 10},
        {"extended binary: 4 + L", audio, 1024, FrameStatus::Frame, 14},
        {"one byte", {0x82}, 1024, FrameStatus::NeedMore, 0},
        {"text missing its key", {0x81, 0x03, 1, 2}, 1024, FrameStatus::NeedMore, 0},
        {"extended missing its length", {0x82, 126, 0x00}, 1024, FrameStatus::NeedMore, 0},
        {"64-bit length", {0x82, 127, 0, 0, 0, 0}, 1024, FrameStatus::Refused, 0},
        {"masked 64-bit length", {0x82, 0xFF, 0, 0, 0, 0}, 1024, FrameStatus::Refused, 0},
        {"longer than the buffer", big16, 1024, FrameStatus::TooLong, 0},
        {"just fits the buffer", {0x82, 126, 0x03, 0xFC, 'S', 'P'}, 1024, FrameStatus::NeedMore, 0},
        {"a byte past the buffer", {0x82, 126, 0x03, 0xFD, 'S', 'P'}, 1024, FrameStatus::TooLong, 0},
    };
    for (const ParseCase& c : cases) {
        WsFrame f;
        EXPECT_EQ(ParseFrame(c.frame.data(), c.frame.size(), c.limit, &f), c.status) << c.name;
        if (c.status == FrameStatus::Frame) {
            EXPECT_EQ(f.total, c.total) << c.name;
        }
    }
}

TEST(WsFrames, CommandsOfTheDialect) {
    // Masked text: the key XORs the payload in turn.
    Bytes text = {0x81, 0x03, 0x10, 0x20, 0x30, 0x40, 'a' ^ 0x10, 'b' ^ 0x20, 'c' ^ 0x30};
    Bytes bank = {0x82, 0x0A, 'S', 'T', 'Q', 'U', 'E', 'X', 'B', 'A', 'N', 'K'};
    Bytes audio = {0x82, 126, 0x00, 0x0A, 'S', 'O', 0, 0, 0, 4, 1, 2, 3, 4};
    Bytes audioLong = {0x82, 126, 0x00, 0x0A, 'S', 'O', 0, 0, 0, 5, 1, 2, 3, 4};
    // Read as a signed number this count is -1, which a plain "not more than the frame holds" test
    // would let through.
    Bytes audioNeg = {0x82, 126, 0x00, 0x0A, 'S', 'O', 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4};
    Bytes shortSo = {0x82, 0x06, 'S', 'O', 0, 0, 0, 0};
    Bytes extCa = {0x82, 126, 0x00, 0x03, 'C', 'A', ';'};
    // The key covers the tag as well, so decoding before unmasking would not find "CA".
    Bytes maskedCa = {0x82, 0x83, 1, 2, 3, 4, 'C' ^ 1, 'A' ^ 2, ';' ^ 3};
    Bytes other = {0x89, 0x00};
    Bytes noTag = {0x82, 0x01, 'C'};
    const struct {
        const char* name;
        Bytes frame;
        WsCmd kind;
        std::string data;
    } cases[] = {
        {"text", text, WsCmd::Text, "abc"},
        {"status command", bank, WsCmd::Status, "QUEXBANK"},
        {"audio", audio, WsCmd::Audio, "\x01\x02\x03\x04"},
        {"audio length past the frame", audioLong, WsCmd::Wrong, ""},
        {"negative audio length", audioNeg, WsCmd::Wrong, ""},
        {"audio only in extended frames", shortSo, WsCmd::Wrong, ""},
        {"CAT only in short frames", extCa, WsCmd::Wrong, ""},
        {"masked CAT", maskedCa, WsCmd::Cat, ";"},
        {"other opcode", other, WsCmd::Wrong, ""},
        {"binary without a tag", noTag, WsCmd::Wrong, ""},
    };
    // Copied by value because UnmaskFrame changes the bytes and the table is const.
    for (auto c : cases) {
        WsFrame f;
        ASSERT_EQ(ParseFrame(c.frame.data(), c.frame.size(), 1024, &f), FrameStatus::Frame) << c.name;
        UnmaskFrame(c.frame.data(), f);
        const WsCommand cmd = DecodeCommand(c.frame.data(), f);
        EXPECT_EQ(cmd.kind, c.kind) << c.name;
        if (c.kind != WsCmd::Wrong) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(cmd.data), cmd.n), c.data) << c.name;
        }
    }
}

TEST(WsFrames, CommandDataIsCutAt200Bytes) {
    // A standard client's masked extended frame can carry more than a short one.
    Bytes f = {0x82, 126, 0x01, 0x2C, 'S', 'P'};
    f.resize(4 + 300, 'x');
    WsFrame fr;
    ASSERT_EQ(ParseFrame(f.data(), f.size(), 1024, &fr), FrameStatus::Frame);
    EXPECT_EQ(DecodeCommand(f.data(), fr).kind, WsCmd::Spectrum);
    // 0x012C is 300; without the tag 298 data bytes remain, more than the maximum.
    EXPECT_EQ(DecodeCommand(f.data(), fr).n, kWsCmdMax);
}

TEST(WsFrames, ReceiveBufferHoldsARawAudioChunk) {
    // By the sum below, 240 frames need only 974 bytes, so the base size applies.
    EXPECT_EQ(WsRxLimit(240), kWsRxBase);
    // 480 stereo 16-bit frames (10 ms) with its "SO" header and a key.
    const size_t chunk = 4 + 4 + 6 + 480 * 4;
    EXPECT_EQ(WsRxLimit(480), chunk);
    Bytes so = {0x82, 126, uint8_t((6 + 1920) >> 8), uint8_t((6 + 1920) & 0xFF), 'S', 'O', 0, 0, 0x07, 0x80};
    so.resize(4 + 6 + 1920, 0);
    WsFrame f;
    // Sent without a key, the frame is 1930 bytes, 4 below the limit of 1934.
    EXPECT_EQ(ParseFrame(so.data(), so.size(), WsRxLimit(480), &f), FrameStatus::Frame);
    // Four bytes for each of 2^30 frames make 2^32, which would wrap to 0 in 32 bits; the ceiling
    // must come out all the same.
    EXPECT_EQ(WsRxLimit(1 << 30), kWsRxCeiling);
}
