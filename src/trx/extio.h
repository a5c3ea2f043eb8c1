#pragma once
// The EXT IO link of the VYN transceiver: the `Serial` thread, the reader of
// its message stream, the decoders into the shared status block and plot
// spectrum, and the commands the amplifier sends back.
//
// Messages: a type byte (0 .. 14; larger bytes are skipped), a kind
// character ("0" spectrum, "1" status block), four length digits sent as
// 0x30 + value, least significant first, then the payload.

#include <cstddef>
#include <cstdint>

#include "trx/ser_params.h"

struct works;

constexpr int kExtIoHeaderBytes = 5;  // kind and four length digits
constexpr int kExtIoMaxPayload = 1999;
constexpr int kExtIoSpectrumBins = 1024;
// No data this long is silence: alarm 8, a partial message dropped, and the
// last frequency no longer followed.
constexpr int kExtIoSilenceMs = 1500;

// Words of the status block besides those of ser_params.h.
constexpr int kSerRemoteAudio = 22;  // +1 on, -1 off
constexpr int kSerAntenna = 48;

// The thread body; runs while EnableSerial is "1" and the program runs.
void Serial(works* w);

// Kind character and payload length of a header (kind and four digits).
// A length of 2000 or more is reported and cut to 1999. False (length 0)
// when a length digit is not 0x30 + value: the header is no header.
bool decodeCmdParameters(const uint8_t* header, char* kind, int* length);

// Digits travel as 0x30 + value; any other byte where a digit belongs
// breaks its block (one cut short and run into the next message, or noise).
bool ExtIoIsDigit(uint8_t b);
// True when byte `pos` of a status block `length` bytes long is a digit:
// the frequency, and the pitch and offset words when the block carries them.
bool ExtIoDigitAt(int pos, int length);
// True when a status block can be decoded: long enough for its frequency,
// and every digit it carries is 0x30 + value.
bool ExtIoBlockValid(int length, const uint8_t* payload);

// Decode a status block / a spectrum line into the shared state under
// serMut. A block ExtIoBlockValid refuses changes nothing. storeParameters
// returns true when the block reports remote audio off (the playback queue
// is then reset by the caller, outside the lock).
bool storeParameters(works* w, int length, const uint8_t* payload);
void storeFFT(works* w, int length, const uint8_t* payload);

// The level rule: v >= 1 as is; 0 keeps the last level as off (-|prev|);
// still 0 (never set) gives `def`.
int32_t StoreLevel(int32_t prev, int v, int32_t def);

// The first payload bin of the remote spectrum for the shift of the block in
// `p`; 0 (unrotated) when the shift lands outside the 1024 bins.
int SpectrumStartBin(const SerParams& p);

// Copies of the shared state for readers, taken under serMut. CopyPlotSpectrum
// returns false (and copies nothing) until a spectrum has arrived.
void getParameters(SerParams* out, works* w);
bool CopyPlotSpectrum(works* w, float* out);

// The reader of the message stream; one per open port, kept by the thread.
struct ExtIoReader {
    enum class State { Type, Header, Payload };
    State state = State::Type;
    uint8_t type = 0;
    uint8_t header[kExtIoHeaderBytes]{};
    int headerGot = 0;
    int length = 0;
    int got = 0;
    uint8_t payload[kExtIoMaxPayload]{};
};

// Consumes `n` received bytes: complete messages are stored and forwarded,
// and after each message the pending commands go out on serFD.
void ExtIoFeed(works* w, ExtIoReader* r, const uint8_t* data, size_t n);
// True while a message has begun but is not complete.
bool ExtIoInMessage(const ExtIoReader& r);
// The line fell silent: a message begun is dropped, so that later bytes do
// not complete it.
void ExtIoDropPartial(ExtIoReader* r);

// Writes all bytes; false when the port fails or accepts nothing for a
// second (a port that went away), so no caller spins on a dead port.
bool writeSerialPort(int fd, const char* bytes, size_t count, works* w);
// Sends the requested commands in their order: "RX;" and "TU120;TX2;" of the
// transmit-triggered tune, the manual transmit request, the tune power.
void SendExtIoCommands(works* w);
