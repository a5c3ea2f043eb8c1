#pragma once
// The serial CAT link: polls a transceiver for its frequency and mode with
// the 5-byte read command (four parameter bytes, then opcode 0x03) and leaves
// the answer in FrequenzaCAT / ModoCAT for the display loop.

#include <cstddef>
#include <cstdint>

struct works;

// The exchange's state is the record's catSerial (trx/cat_state.h).

constexpr int kCatFrameLen = 5;
// A request unanswered this long has timed out; a frequency older than this
// is no longer the radio's.
constexpr int kCatSilenceMs = 1500;
constexpr uint8_t kCatReadFreqMode = 0x03;
constexpr uint8_t kCatRequest[kCatFrameLen] = {0x00, 0x00, 0x00, 0x00, kCatReadFreqMode};

// What the link tells the operator (works::CatSerialFault, the notice of the
// operating screen).
constexpr uint8_t kCatFaultNone = 0;
constexpr uint8_t kCatFaultPort = 1;    // the port cannot be opened: tried again every 2 s
constexpr uint8_t kCatFaultSilent = 2;  // requests keep going unanswered

// A reply being collected, byte by byte in arrival order.
struct CatReply {
    uint8_t bytes[kCatFrameLen]{};
    int count = 0;
};

// The thread body; runs while Run is set and EnableCatSerial is '1'. A port
// that is missing or goes away is tried again every 2 s.
void CatSerial(works* w);

// Writes all `count` bytes (a write interrupted by a signal is repeated),
// then clears catSerial.counterimeoutCAT. False when the port refuses the bytes.
bool writeSerialCatPort(int fd, const uint8_t* bytes, size_t count, works* w);

// Decodes a complete reply to the read request: the mode byte always, the
// frequency only when its four bytes are packed BCD. Clears
// catSerial.lastCommandSent.
void DecodeCatSerialCmd(works* w, const uint8_t* reply, int count);

// Non-zero when `b` is not packed BCD (a nibble above 9).
int VerifyByteFreq(uint8_t b);

// Adds one received byte to `r`; true once five bytes are there. Five bytes
// equal to the request are the interface's echo, not the reply: they are
// dropped and collecting goes on.
bool CatCollect(CatReply& r, uint8_t b);
