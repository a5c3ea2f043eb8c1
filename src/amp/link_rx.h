#pragma once
// Reassembles amplifier replies from the bytes of the serial line.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

struct LinkRx {
    char buf[512];
    size_t len = 0;
};

enum class RxEvent { None, Frame, Overflow };

// Appends one byte; a ';' completes a frame (terminated text in rx->buf).
// A receive buffer already holding 500 bytes is emptied first (Overflow,
// the byte is still appended).
RxEvent LinkRxPush(LinkRx* rx, char byte);

// Checks a complete frame: the first two characters must be the upper-case
// hexadecimal CRC of the rest. *computed gets the CRC of the text.
bool LinkRxCrcOk(const LinkRx& rx, uint8_t* computed);

// The reply text after the two CRC characters and its length.
const char* LinkRxText(const LinkRx& rx, size_t* length);

// True when a complete frame answers another command than the one whose
// letters are `sent`: its text starts with the letters of a different command
// of the table (a late or repeated reply). Junk, short frames and replies of
// letters no command has are left to the decoder.
bool LinkRxAnswersOther(const LinkRx& rx, const char* sent);

void LinkRxClear(LinkRx* rx);

// Bytes read from the line and not yet given to the frame logic: one read
// takes all that waits, and the frames are still built one byte at a time,
// so what follows a frame stays here for the next one.
struct LinkIn {
    char buf[256];
    size_t at = 0;
    size_t end = 0;
};

// Reads up to `avail` bytes (at most the buffer) into an empty buffer in one
// call; returns what read() returned.
ssize_t LinkInFill(LinkIn* in, int fd, size_t avail);

// Takes the next byte read; false when none is left.
bool LinkInTake(LinkIn* in, char* byte);

size_t LinkInPending(const LinkIn& in);

void LinkInClear(LinkIn* in);
