#pragma once
// Inbound frames of the client, in the system's own dialect: a short text
// frame always carries a 4-byte key after its length, binary frames carry
// none. A frame with the mask bit set (what a standard client sends) carries
// the key after its length whatever its kind. Pure over a byte buffer, so
// that it can be tested and fuzzed without a socket.

#include <cstddef>
#include <cstdint>

// Frames a client sends without the raw audio of the largest chunk.
constexpr size_t kWsRxBase = 1024;
// Largest frame whose lengths this dialect can carry: 16-bit length, key.
constexpr size_t kWsRxCeiling = 8 + 65535;
// Command data taken from one frame.
constexpr size_t kWsCmdMax = 200;

enum class FrameStatus {
    NeedMore,  // the buffer holds a part of the frame
    Frame,     // a whole frame, `total` bytes long
    TooLong,   // longer than the receive buffer: the connection is closed
    Refused,   // a 64-bit length (H1 of 127): the connection is closed
};

struct WsFrame {
    uint8_t h0 = 0;
    size_t total = 0;    // bytes of the frame, header included
    size_t payload = 0;  // offset of the payload
    size_t len = 0;      // payload length
    bool masked = false;
    uint8_t key[4]{};
};

// Delimits the frame at the start of buf[0..n); `limit` is the receive
// buffer's size.
FrameStatus ParseFrame(const uint8_t* buf, size_t n, size_t limit, WsFrame* f);
// XORs the payload with the key when the frame has one.
void UnmaskFrame(uint8_t* buf, const WsFrame& f);

// What one frame asks for, taken from its unmasked payload.
enum class WsCmd { Text, Cat, Status, ExtIo, ExtIoPa, Spectrum, Audio, Wrong };
struct WsCommand {
    WsCmd kind = WsCmd::Wrong;
    const uint8_t* data = nullptr;  // command data (audio: the N audio bytes)
    size_t n = 0;
};
WsCommand DecodeCommand(const uint8_t* buf, const WsFrame& f);

// RFC 6455 control frames, which standard clients send: a ping is answered
// with a pong, a close with a close. Their payload is at most 125 bytes.
enum class WsControl { None, Ping, Pong, Close, Bad };
WsControl ControlOf(const uint8_t* buf, const WsFrame& f);

// The receive buffer for a raw audio chunk of `chunkSamples` stereo 16-bit
// frames: frame header, key room, "SO", its 4-byte length and the samples.
size_t WsRxLimit(int chunkSamples);
