/*
 * Cuts the received bytes into replies ending with ';' and checks their CRC. LinkRxFill or
 * LinkRxAppend adds bytes to buf, and LinkRxNext moves one reply at a time into frame. The CRC and
 * text functions read frame alone, so they must be used before the next reply replaces it.
 */
#include "amp/link_rx.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "amp/commands.h"
#include "amp/link.h"

ReplyFound FindReply(const char* buf, size_t len) {
    // The search stops at kReplyMax, which bounds the frame LinkRxNext copies.
    const void* end = memchr(buf, ';', std::min(len, kReplyMax));
    if (end) return {ReplyScan::Frame, size_t(static_cast<const char*>(end) - buf) + 1};
    if (len > kReplyMax) return {ReplyScan::Discard, kReplyMax};
    return {};
}

namespace {
void Drop(LinkRx* rx, size_t n) {
    // The two ranges can overlap, hence memmove.
    memmove(rx->buf, rx->buf + n, rx->len - n);
    rx->len -= n;
}
}  // namespace

RxEvent LinkRxNext(LinkRx* rx) {
    const ReplyFound found = FindReply(rx->buf, rx->len);
    if (found.kind == ReplyScan::NeedMore) return RxEvent::None;
    if (found.kind == ReplyScan::Frame) {
        memcpy(rx->frame, rx->buf, found.n);
        // frame needs one byte beyond the longest reply for this NUL.
        rx->frame[found.n] = 0;
        rx->frameLen = found.n;
    }
    Drop(rx, found.n);
    return found.kind == ReplyScan::Frame ? RxEvent::Frame : RxEvent::Overflow;
}

size_t LinkRxAppend(LinkRx* rx, const char* bytes, size_t n) {
    // Bytes that do not fit are not taken; the returned count tells the caller how many were.
    n = std::min(n, sizeof rx->buf - rx->len);
    memcpy(rx->buf + rx->len, bytes, n);
    rx->len += n;
    return n;
}

ssize_t LinkRxFill(LinkRx* rx, int fd, size_t avail) {
    const ssize_t r = read(fd, rx->buf + rx->len, std::min(avail, sizeof rx->buf - rx->len));
    if (r > 0) rx->len += size_t(r);
    return r;
}

bool LinkRxCrcOk(const LinkRx& rx, uint8_t* computed) {
    size_t n;
    const char* text = LinkRxText(rx, &n);
    *computed = Sys_Crc8Calculation(text, n);
    if (rx.frameLen < 2) return false;
    char want[2];
    // The amplifier answers in upper case, so lower-case digits do not match.
    CrcDigits(*computed, true, want);
    return rx.frame[0] == want[0] && rx.frame[1] == want[1];
}

const char* LinkRxText(const LinkRx& rx, size_t* length) {
    if (rx.frameLen < 2) {
        *length = 0;
        return rx.frame + rx.frameLen;
    }
    *length = rx.frameLen - 2;
    return rx.frame + 2;
}

bool LinkRxAnswersOther(const LinkRx& rx, const char* sent) {
    size_t n;
    const char* text = LinkRxText(rx, &n);
    // Unknown letters count as noise, not as another command's answer. With AT sent, SA1; returns
    // true.
    if (n < 3 || !IsLinearCmdLetters(text[0], text[1])) return false;
    return text[0] != sent[0] || text[1] != sent[1];
}

void LinkRxClear(LinkRx* rx) {
    rx->len = 0;
    rx->frame[0] = 0;
    rx->frameLen = 0;
}
