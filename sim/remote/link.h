#pragma once
// The client side of the controller's remote dialect: the upgrade, masked
// text messages, unmasked binary commands and the server's binary frames.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// The accept value a server must answer to `key` (RFC 6455).
std::string AcceptFor(const std::string& key);

// Frame builders, client to server.
std::vector<uint8_t> TextFrame(const std::string& text, const uint8_t key[4]);
// A short binary command: two letters and at most 123 bytes of data.
std::vector<uint8_t> ShortCommand(const char tag[2], const std::string& data);
// An "SO" audio frame: the 16-bit length form with the 4-byte audio length.
std::vector<uint8_t> AudioFrame(const uint8_t* audio, uint32_t n);

// One frame from the server: its two-letter tag and the bytes after it.
struct Frame {
    std::string tag;
    std::vector<uint8_t> data;
};

// Cuts whole frames off the front of `buf`. Returns 1 with a frame, 0 when
// more bytes are needed, -1 when the bytes are no frame of the dialect.
int TakeFrame(std::vector<uint8_t>& buf, Frame& f);

class Link {
public:
    ~Link();
    // Connects to host:port; false with `err` set. `rcvbuf` > 0 sets the
    // socket's receive buffer first (a client on a slow line), `mss` > 0 its
    // segment size (loopback's own is 64 KB, a real network's about 1.4 KB).
    bool Connect(const std::string& host, int port, std::string& err, int rcvbuf = 0, int mss = 0);
    // Sends the upgrade request and checks the answer; false with `err` set.
    bool Upgrade(const std::string& hostHeader, std::string& err);
    // Writes one frame whole; safe from several threads.
    bool Send(const std::vector<uint8_t>& frame);
    // Waits up to `ms` for bytes; appends at most `most` of them. -1: closed
    // or failed, 0: nothing yet.
    int Receive(std::vector<uint8_t>& buf, int ms, size_t most = 8192);

private:
    int fd_ = -1;
    std::mutex sendMut_;
};
