/*
 * Follows a WebSocket client from the first byte of its request to a decoded command. Request text
 * is fed in pieces into an UpgradeState, and the finished request is then asked whether it is an
 * upgrade and whether its Origin fits its Host. A frame goes through ParseFrame, which finds its
 * bounds, then UnmaskFrame, which removes the key in place, and only then can DecodeCommand or
 * ControlOf judge it. The frames are a dialect of RFC 6455: text frames carry a four-byte key even
 * with the mask bit clear, binary ones only when it is set.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "remote/ws_reader.h"
#include "remote/ws_upgrade.h"

namespace {
using Bytes = std::vector<uint8_t>;

// The string is built up to the first zero byte, so WsAcceptKey has to end the value with one
// within kWsAcceptLen.
std::string Accept(const char* key) {
    char out[kWsAcceptLen];
    WsAcceptKey(key, out);
    return out;
}

// Other tests edit this text by searching for exact pieces of it. If a line changes here, their
// erase and replace calls no longer find it and throw.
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
    while (at < text.size() && s.status == RequestStatus::NeedMore) {
        const size_t n = std::min(step, text.size() - at);
        // UpgradeFeed returns how many of the n bytes it used, which can be fewer when the request
        // ends inside the piece. While it says NeedMore it must use at least one, or this loop
        // would not end.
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
    // Steps of 1 and 7 split lines across calls; 4096 hands over the request and the bytes behind
    // it at once.
    for (size_t step : {size_t(1), size_t(7), size_t(4096)}) {
        UpgradeState s;
        // The two extra bytes begin a text frame sent right behind the request. They belong to the
        // frame reader, so the upgrade must leave them unread.
        const size_t left = FeedAll(s, std::string(kRequest) + "\x81\x03", step);
        EXPECT_EQ(s.status, RequestStatus::Complete) << step;
        EXPECT_EQ(left, 2u) << step;
        char key[kWsKeyMax + 1];
        ASSERT_TRUE(IsUpgradeRequest(s.req, key)) << step;
        EXPECT_STREQ(key, "dGhlIHNhbXBsZSBub25jZQ==");
        EXPECT_STREQ(s.req.method, "GET");
        EXPECT_STREQ(s.req.target, "/chat");
        EXPECT_STREQ(s.req.version, "HTTP/1.1");
        // The request spells it "Host", so this also shows that header names are matched without
        // regard to case.
        EXPECT_STREQ(HttpHeaderValue(s.req, "host"), "127.0.0.1:6666");
    }
}

TEST(WsUpgrade, RequestsJudged) {
    const std::string full = kRequest;
    // The line must be given with its own line end; otherwise an empty line would stay behind and
    // end the headers early.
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
    // Cutting the last two bytes takes off the empty line, so the extra headers still belong to
    // the request. With the six already there, the total is kHttpHeadersMax + 6.
    std::string manyHeaders = full.substr(0, full.size() - 2);
    for (int i = 0; i < kHttpHeadersMax; ++i) manyHeaders += "X-Extra-" + std::to_string(i) + ": 1\r\n";
    manyHeaders += "\r\n";
    const std::string keepAlive = "Connection: keep-alive, Upgrade";
    // status is the verdict on the form of the request, upgrade the one on its content: a
    // well-formed GET with a wrong or missing upgrade header is Complete with upgrade false, not
    // Bad.
    const struct {
        const char* name;
        std::string text;
        RequestStatus status;
        bool upgrade;
    } cases[] = {
        {"the maker's client", full, RequestStatus::Complete, true},
        {"standard Connection: Upgrade", replaced(keepAlive, "Connection: Upgrade"), RequestStatus::Complete, true},
        {"tokens in any case and order", replaced(keepAlive, "connection: upgrade ,Keep-Alive"),
         RequestStatus::Complete, true},
        {"Upgrade only as part of a token", replaced(keepAlive, "Connection: keep-alive, Upgrader"),
         RequestStatus::Complete, false},
        {"no Upgrade token", replaced(keepAlive, "Connection: keep-alive"), RequestStatus::Complete, false},
        {"upgrade to something else", replaced("Upgrade: websocket", "Upgrade: h2c"), RequestStatus::Complete, false},
        {"no key", without("Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"), RequestStatus::Complete, false},
        {"empty key", replaced("dGhlIHNhbXBsZSBub25jZQ==", ""), RequestStatus::Complete, false},
        {"over-long key", replaced("dGhlIHNhbXBsZSBub25jZQ==", std::string(kWsKeyMax + 1, 'A')),
         RequestStatus::Complete, false},
        {"no protocol", without("Sec-WebSocket-Protocol: chat\r\n"), RequestStatus::Complete, false},
        {"blank lines before the request line", "\r\n\r\n" + full, RequestStatus::Complete, true},
        {"not GET", replaced("GET /chat", "POST /chat"), RequestStatus::Bad, false},
        {"no request line", full.substr(full.find("Host")), RequestStatus::Bad, false},
        {"a request line instead of a header", replaced("Host: 127.0.0.1:6666", "GET / HTTP/1.1"), RequestStatus::Bad,
         false},
        {"too many headers", manyHeaders, RequestStatus::Bad, false},
        {"over-long line", replaced("127.0.0.1:6666", std::string(kUpgradeLineMax, 'a')), RequestStatus::Bad, false},
        {"no empty line yet", full.substr(0, full.size() - 2), RequestStatus::NeedMore, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpgradeState s;
        // With pieces of five bytes, the line limit has to hold for a line gathered over many
        // feeds, not just for one piece.
        FeedAll(s, c.text, 5);
        EXPECT_EQ(s.status, c.status);
        char key[kWsKeyMax + 1];
        EXPECT_EQ(s.status == RequestStatus::Complete && IsUpgradeRequest(s.req, key), c.upgrade);
    }
}

// Only the amplifier's own page may open the socket from a browser; a client
// that names no page is not a browser and goes on as before.
TEST(WsUpgrade, AnUpgradeFromAnotherSitesPageIsRefused) {
    // What follows the scheme in Origin must equal the whole Host value, port included and letter
    // case aside. A host that merely begins the same way is refused, and so is an Origin with no
    // Host to compare it with.
    const struct {
        const char* headers;
        bool allowed;
    } cases[] = {
        {"Host: 127.0.0.1:6666\r\n", true},
        {"Host: 127.0.0.1:6666\r\nOrigin: http://127.0.0.1:6666\r\n", true},
        {"Host: Amp.Local:6666\r\nOrigin: https://amp.local:6666\r\n", true},
        {"Host: 127.0.0.1:6666\r\nOrigin: http://evil.example\r\n", false},
        {"Host: 127.0.0.1:6666\r\nOrigin: http://127.0.0.1:6667\r\n", false},
        {"Host: 127.0.0.1:6666\r\nOrigin: http://127.0.0.1:6666.evil.example\r\n", false},
        {"Host: 127.0.0.1:6666\r\nOrigin: null\r\n", false},
        {"Host: 127.0.0.1:6666\r\nOrigin: file://\r\n", false},
        {"Origin: http://127.0.0.1:6666\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.headers);
        UpgradeState s;
        // These requests carry no Upgrade header, so a true answer from IsSameOrigin does not mean
        // that the request is an upgrade; IsUpgradeRequest has to be asked as well.
        FeedAll(s, std::string("GET / HTTP/1.1\r\n") + c.headers + "\r\n", 4096);
        ASSERT_EQ(s.status, RequestStatus::Complete);
        EXPECT_EQ(IsSameOrigin(s.req), c.allowed);
    }
}

// However long the request, its trace holds the lines the upgrade needs and
// a few others; control bytes do not reach it.
TEST(WsUpgrade, TheTraceOfARequestIsBounded) {
    std::string request = kRequest;
    std::string junk;
    for (int i = 0; i < 20; ++i) junk += "X-Junk: \x1b[2J" + std::string(300, 'j') + "\r\n";
    // The junk goes in front of Host, so the allowance for other lines is used up before the
    // needed headers come, and they must be traced all the same. The 20 junk headers and the six
    // real ones have to stay within kHttpHeadersMax, or the request would be Bad.
    request.insert(request.find("Host"), junk);
    testing::internal::CaptureStderr();
    UpgradeState s;
    FeedAll(s, request, 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s.status, RequestStatus::Complete);
    size_t received = 0;
    for (size_t at = err.find("Received "); at != std::string::npos; at = err.find("Received ", at + 1)) ++received;
    // The seven matches the request line and the six headers of kRequest.
    EXPECT_EQ(received, 7u + kRequestOtherLinesLogged) << err;
    EXPECT_NE(err.find("Caught Sec-WebSocket-Key go to status"), std::string::npos) << err;
    EXPECT_EQ(err.find('\x1b'), std::string::npos) << "control bytes are not traced";
    // The junk alone is over 20 * 300 = 6000 bytes, so the trace must be less than a third of what
    // came in.
    EXPECT_LT(err.size(), 2000u) << err;
}

namespace {
// limit is the size of the receive buffer. A frame that can never fit must be TooLong, since
// NeedMore would leave the receiver waiting for bytes it has no room for.
struct ParseCase {
    const char* name;
    Bytes frame;
    size_t limit;
    FrameStatus status;
    size_t total;
};
}  // namespace

TEST(WsFrames, Delimiting) {
    // A length byte of 126 means that two more length bytes follow, high byte first: 0x000A is 10,
    // so the frame takes 4 + 10 = 14 bytes.
    Bytes audio = {0x82, 126, 0x00, 0x0A, 'S', 'O', 0, 0, 0, 4, 1, 2, 3, 4};
    // Announces 65535 payload bytes but brings two: it has to be judged by its header, before the
    // rest arrives.
    Bytes big16 = {0x82, 126, 0xFF, 0xFF, 'S', 'O'};
    // At a limit of 1024, 0x03FC is 1020 and 4 + 1020 just fits, so the parser waits for more;
    // 0x03FD gives 1025 and is too long. The short text frame is 2 + 4 + 3 = 9 bytes because of
    // its key. A 64-bit length is refused by its code 127, masked or not, before its eight bytes
    // are all there.
    const ParseCase cases[] = {
        {"short text: 9 bytes for 3 payload bytes",
         {0x81, 0x03, 1, 2, 3, 4, 'a', 'b', 'c'},
         1024,
         FrameStatus::Frame,
         9},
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
    // Ten payload bytes: the tag "ST", which is taken off, and eight bytes of command data.
    Bytes bank = {0x82, 0x0A, 'S', 'T', 'Q', 'U', 'E', 'X', 'B', 'A', 'N', 'K'};
    // After "SO" comes a four-byte length, high byte first, then the samples: 2 + 4 + 4 = 10
    // payload bytes.
    Bytes audio = {0x82, 126, 0x00, 0x0A, 'S', 'O', 0, 0, 0, 4, 1, 2, 3, 4};
    // Claims five bytes where four are present; taking it at its word would read past the frame.
    Bytes audioLong = {0x82, 126, 0x00, 0x0A, 'S', 'O', 0, 0, 0, 5, 1, 2, 3, 4};
    // As a signed number this length is -1, which a test against the upper bound alone would let
    // through.
    Bytes audioNeg = {0x82, 126, 0x00, 0x0A, 'S', 'O', 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4};
    Bytes shortSo = {0x82, 0x06, 'S', 'O', 0, 0, 0, 0};
    Bytes extCa = {0x82, 126, 0x00, 0x03, 'C', 'A', ';'};
    // The key covers the tag too, so "CA" can be recognised only after UnmaskFrame.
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
    // A copy, not a reference, because UnmaskFrame rewrites the frame's bytes.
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

// The control frames standard clients send (masked, as clients must).
TEST(WsFrames, ControlFramesOfRfc6455) {
    // Bad is a control opcode that breaks the rules, such as 0x09, a ping without the
    // final-fragment bit; None is a frame that is not control at all. ParseFrame still delimits
    // the bad ones, so refusing them is left to ControlOf. The close code is 0x03E8, or 1000.
    const struct {
        const char* name;
        Bytes frame;
        WsControl control;
    } cases[] = {
        {"ping", {0x89, 0x82, 1, 2, 3, 4, 'h' ^ 1, 'i' ^ 2}, WsControl::Ping},
        {"pong", {0x8A, 0x80, 1, 2, 3, 4}, WsControl::Pong},
        {"close with a code", {0x88, 0x82, 1, 2, 3, 4, 0x03 ^ 1, 0xE8 ^ 2}, WsControl::Close},
        {"unmasked ping", {0x89, 0x00}, WsControl::Ping},
        {"fragmented ping", {0x09, 0x80, 1, 2, 3, 4}, WsControl::Bad},
        {"long ping",
         [] {
             // 0xFE is the mask bit plus 126, and 0x007E gives the length 126, one more than a
             // control frame may carry. Header and key take eight bytes, hence the size of 8 +
             // 126.
             Bytes b = {0x89, 0xFE, 0x00, 0x7E, 1, 2, 3, 4};
             b.resize(8 + 126);
             return b;
         }(),
         WsControl::Bad},
        {"reserved control opcode", {0x8B, 0x80, 1, 2, 3, 4}, WsControl::Bad},
        {"binary", {0x82, 0x02, 'S', 'P'}, WsControl::None},
        {"text", {0x81, 0x00, 1, 2, 3, 4}, WsControl::None},
    };
    for (auto c : cases) {
        WsFrame f;
        ASSERT_EQ(ParseFrame(c.frame.data(), c.frame.size(), 1024, &f), FrameStatus::Frame) << c.name;
        UnmaskFrame(c.frame.data(), f);
        EXPECT_EQ(ControlOf(c.frame.data(), f), c.control) << c.name;
    }
}

TEST(WsFrames, CommandDataIsCutAt200Bytes) {
    // A standard client's masked extended frame can carry more than a short one.
    Bytes f = {0x82, 126, 0x01, 0x2C, 'S', 'P'};
    // 0x012C is 300 and counts the tag, so 298 bytes of data remain, and n must come out as
    // kWsCmdMax. No mask bit is set, so there is nothing to unmask.
    f.resize(4 + 300, 'x');
    WsFrame fr;
    ASSERT_EQ(ParseFrame(f.data(), f.size(), 1024, &fr), FrameStatus::Frame);
    EXPECT_EQ(DecodeCommand(f.data(), fr).kind, WsCmd::Spectrum);
    EXPECT_EQ(DecodeCommand(f.data(), fr).n, kWsCmdMax);
}

TEST(WsFrames, ReceiveBufferHoldsARawAudioChunk) {
    // By the sum used below, 240 frames need 14 + 960 = 974 bytes, and the base size still
    // applies.
    EXPECT_EQ(WsRxLimit(240), kWsRxBase);
    // 480 stereo 16-bit frames (10 ms) with its "SO" header and a key.
    const size_t chunk = 4 + 4 + 6 + 480 * 4;
    // The sum is 14 + 1920 = 1934 bytes, and the limit must follow it exactly.
    EXPECT_EQ(WsRxLimit(480), chunk);
    // The frame's length is 1926, tag and audio length included, while the inner 0x0780 is 1920,
    // the samples alone. Without a key the frame takes 1930 bytes, four under the limit.
    Bytes so = {0x82, 126, uint8_t((6 + 1920) >> 8), uint8_t((6 + 1920) & 0xFF), 'S', 'O', 0, 0, 0x07, 0x80};
    so.resize(4 + 6 + 1920, 0);
    WsFrame f;
    EXPECT_EQ(ParseFrame(so.data(), so.size(), WsRxLimit(480), &f), FrameStatus::Frame);
    // Four bytes for each of 2^30 frames is 2^32, which wraps to 0 in 32 bits; the result must be
    // the ceiling all the same.
    EXPECT_EQ(WsRxLimit(1 << 30), kWsRxCeiling);
}
