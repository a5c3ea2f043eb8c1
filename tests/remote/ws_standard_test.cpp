/*
 * Checks a rewriter of WebSocket frame headers and the rule that decides who gets it. Hand-built
 * frames pass through ShortenLengths in place: payloads of up to 125 bytes must come out with a
 * 7-bit length, and all other bytes unchanged. The second test feeds an upgrade request to the
 * parser and puts the parsed result to WantsShortestLengths.
 */
#include "remote/ws_standard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;

// A server frame of `payload` bytes (filled with `fill`), its length in the
// 16-bit form or the 7-bit one.
Bytes Frame(size_t payload, bool len16, uint8_t fill = 'a') {
    // The 16-bit form puts the marker 126 in the length byte and then the size, high byte first:
    // 522 becomes 0x02 0x0A.
    Bytes f = len16 ? Bytes{0x82, 126, uint8_t(payload >> 8), uint8_t(payload)} : Bytes{0x82, uint8_t(payload)};
    f.resize(f.size() + payload, fill);
    return f;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
}  // namespace

TEST(WsStandard, ShortLengthsTakeTheSevenBitForm) {
    const Bytes pong = {0x8A, 0x02, 'h', 'i'};
    // The header announces 0x24 = 36 payload bytes but two follow, so the frame's end is not in
    // the buffer.
    const Bytes cut = {0x82, 126, 0x00, 0x24, 'S', 'O'};
    const struct {
        const char* name;
        Bytes in, out;
    } cases[] = {
        {"short audio", Frame(36, true), Frame(36, false)},
        {"125 bytes", Frame(125, true), Frame(125, false)},
        {"126 bytes stay", Frame(126, true), Frame(126, true)},
        {"spectrum chunks stay", Cat({Frame(522, true, 'x'), Frame(522, true, 'y')}),
         Cat({Frame(522, true, 'x'), Frame(522, true, 'y')})},
        {"a short frame stays", Frame(60, false), Frame(60, false)},
        {"each of several", Cat({Frame(20, true, 'p'), pong, Frame(700, true, 'q'), Frame(3, true, 'r')}),
         Cat({Frame(20, false, 'p'), pong, Frame(700, true, 'q'), Frame(3, false, 'r')})},
        {"a cut frame stays as it is", Cat({Frame(10, true), cut}), Cat({Frame(10, false), cut})},
        {"nothing", {}, {}},
    };
    for (const auto& c : cases) {
        Bytes b = c.in;
        ShortenLengths(b);
        EXPECT_EQ(b, c.out) << c.name;
    }
}

TEST(WsStandard, OnlyABrowsersUpgradeAsksForThem) {
    const std::string common =
        "GET / HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Protocol: chat\r\nSec-WebSocket-Version: 13\r\n";
    // The two requests differ in the Origin header alone, which browsers send with a WebSocket
    // upgrade.
    for (const auto& [extra, wants] : {std::pair{"", false}, std::pair{"Origin: http://amp:6666\r\n", true}}) {
        const std::string text = common + extra + "\r\n";
        UpgradeState s;
        UpgradeFeed(s, reinterpret_cast<const uint8_t*>(text.data()), text.size());
        ASSERT_EQ(s.status, RequestStatus::Complete);
        EXPECT_EQ(WantsShortestLengths(s.req), wants) << extra;
    }
}
