/*
 * Builds reply frames from single bytes and checks them. LinkIn holds what one read returned,
 * LinkInTake hands it out byte by byte, and LinkRxPush collects the bytes in LinkRx until a ';'
 * ends the frame. The CRC check and the command comparison both see the frame through LinkRxText,
 * and LinkRxClear must run before the next frame is collected.
 */
#include "amp/link_rx.h"

#include <unistd.h>

#include <algorithm>

#include "amp/commands.h"
#include "amp/link.h"

RxEvent LinkRxPush(LinkRx* rx, char byte) {
    RxEvent ev = RxEvent::None;
    // Tested before the store, so len never passes 501 and the terminator fits.
    if (rx->len >= 500) {
        rx->len = 0;
        ev = RxEvent::Overflow;
    }
    rx->buf[rx->len++] = byte;
    rx->buf[rx->len] = 0;
    // Frame wins over Overflow when the ';' itself arrives at a full buffer.
    if (byte == ';') return RxEvent::Frame;
    return ev;
}

bool LinkRxCrcOk(const LinkRx& rx, uint8_t* computed) {
    size_t n;
    const char* text = LinkRxText(rx, &n);
    *computed = Sys_Crc8Calculation(text, n);
    if (rx.len < 2) return false;
    char want[2];
    CrcDigits(*computed, true, want);
    return rx.buf[0] == want[0] && rx.buf[1] == want[1];
}

const char* LinkRxText(const LinkRx& rx, size_t* length) {
    if (rx.len < 2) {
        *length = 0;
        // Points at the terminator, so a short frame reads as an empty string.
        return rx.buf + rx.len;
    }
    *length = rx.len - 2;
    return rx.buf + 2;
}

bool LinkRxAnswersOther(const LinkRx& rx, const char* sent) {
    size_t n;
    const char* text = LinkRxText(rx, &n);
    if (n < 3 || !IsLinearCmdLetters(text[0], text[1])) return false;
    return text[0] != sent[0] || text[1] != sent[1];
}

void LinkRxClear(LinkRx* rx) {
    rx->len = 0;
    rx->buf[0] = 0;
}

ssize_t LinkInFill(LinkIn* in, int fd, size_t avail) {
    LinkInClear(in);
    const ssize_t r = read(fd, in->buf, std::min(avail, sizeof in->buf));
    if (r > 0) in->end = size_t(r);
    return r;
}

bool LinkInTake(LinkIn* in, char* byte) {
    if (in->at >= in->end) return false;
    *byte = in->buf[in->at++];
    return true;
}

size_t LinkInPending(const LinkIn& in) { return in.end - in.at; }

void LinkInClear(LinkIn* in) {
    in->at = 0;
    in->end = 0;
}
