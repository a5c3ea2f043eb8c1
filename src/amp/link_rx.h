#pragma once
// Reassembles amplifier replies from the bytes of the serial line.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

// A reply is every byte up to and including its first ';' (two CRC
// characters, then the text). This many bytes without a ';' are noise and
// are dropped whole.
constexpr size_t kReplyMax = 500;

// What the front of a receive buffer holds.
enum class ReplyScan {
    NeedMore,  // no ';' yet: wait for more bytes
    Frame,     // the first `n` bytes are a reply, its ';' included
    Discard,   // drop the first `n` bytes: no reply ends within them
};
struct ReplyFound {
    ReplyScan kind = ReplyScan::NeedMore;
    size_t n = 0;
};

// Pure, with no state of its own: the caller keeps the bytes and drops `n`
// of them after a Frame or a Discard.
ReplyFound FindReply(const char* buf, size_t len);

// The link's receive state: the bytes read and not framed yet, and the last
// reply framed.
struct LinkRx {
    char buf[2 * kReplyMax + 24];
    size_t len = 0;
    char frame[kReplyMax + 1] = "";  // NUL-terminated
    size_t frameLen = 0;
};

enum class RxEvent { None, Frame, Overflow };

// Frames the front of what was read: Frame (the reply is copied to
// rx->frame and dropped from the bytes), Overflow (noise dropped; call again)
// or None (more bytes are needed).
RxEvent LinkRxNext(LinkRx* rx);

// Appends up to `n` bytes, as many as there is room for; returns how many.
size_t LinkRxAppend(LinkRx* rx, const char* bytes, size_t n);

// Reads up to `avail` bytes (at most the room left) in one call; returns what
// read() returned.
ssize_t LinkRxFill(LinkRx* rx, int fd, size_t avail);

// Checks the last frame: the first two characters must be the upper-case
// hexadecimal CRC of the rest. *computed gets the CRC of the text.
bool LinkRxCrcOk(const LinkRx& rx, uint8_t* computed);

// The last frame's text after the two CRC characters and its length.
const char* LinkRxText(const LinkRx& rx, size_t* length);

// True when the last frame answers another command than the one whose
// letters are `sent`: its text starts with the letters of a different command
// of the table (a late or repeated reply). Junk, short frames and replies of
// letters no command has are left to the decoder.
bool LinkRxAnswersOther(const LinkRx& rx, const char* sent);

// Drops the bytes read and the last frame.
void LinkRxClear(LinkRx* rx);
