/*
 * Sorts each amplifier reply by its first two letters, stores its values in works and settles the
 * link's next step. Rejected or unknown replies go to GestRetrayCMD and status replies to
 * DecodeStatusReply. The other replies run their handler from the table, if they have one, and
 * then NextCmdPriority chooses the next command with the status poll as default. The version text
 * and the EE pages are written under textMut.
 */
#include "amp/decoder.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>

#include "amp/commands.h"
#include "amp/link.h"
#include "amp/reply_fields.h"
#include "core/log.h"
#include "core/works.h"

namespace {

using Handler = void (*)(works* w, const ReplyText& r, const char* text);

void DecodeVS(works* w, const ReplyText& r, const char*) {
    if (r.n <= 3) return;
    // The version starts at position 3 and r.n stops before the ';'. VSM1.23; has r.n 7, so four
    // characters, 1.23, are copied if the buffer has room; the precision in the format keeps the
    // ';' out.
    const size_t k = std::min(r.n - 3, sizeof w->VersioneMicro - 1);
    std::lock_guard<std::mutex> lock(w->textMut);
    snprintf(w->VersioneMicro, sizeof w->VersioneMicro, "%.*s", int(k), r.p + 3);
}

void DecodeSA(works* w, const ReplyText& r, const char*) {
    const char c = ReplyAt(r, 2);
    // The amplifier counts antennas from 1 and AntennaIdx from 0, the reverse of FmtSA: '1' is
    // stored as 0. Other characters leave the index as it was.
    if (c >= '1' && c <= '9') w->AntennaIdx = c - '1';
}

void DecodeFM(works* w, const ReplyText& r, const char*) {
    const uint64_t hz = ReplyDecimal(r, 3, 11);
    // The frequency is kept as an int32_t, so zero and larger values are dropped before the cast.
    if (hz < 1 || hz > uint64_t(INT32_MAX)) return;
    // exchange stores the new value and hands back the old one in a single step, so
    // WakeForFrequency runs on a change and not on each repeated poll.
    if (w->FrequenzaFM.exchange(int32_t(hz)) != int32_t(hz)) WakeForFrequency(w, 0);
}

void DecodeCP(works* w, const ReplyText&, const char*) {
    if (w->StatoCP & 0x01) w->StatoCP &= uint8_t(~0x01);
}

void DecodeAT(works* w, const ReplyText& r, const char*) {
    const char a = ReplyAt(r, 2), b = ReplyAt(r, 3);
    // Reverses AttenuatorText: the digits 10 give 2. The result goes to AttenuatorAtt, apart from
    // the requested Attenuator, and both digits must be valid or the old value stays.
    if ((a == '0' || a == '1') && (b == '0' || b == '1')) w->AttenuatorAtt = uint8_t((a - '0') * 2 + (b - '0'));
    Trace("ATTENUATORE SET: %x (%x)\n", unsigned(w->AttenuatorAtt), unsigned(w->Attenuator));
}

void DecodeAB(works* w, const ReplyText& r, const char* text) {
    Trace(">> ByPass Ampl: %s\n", text);
    const char c = ReplyAt(r, 2);
    if (c == '1') w->ByPassAmpl = 1;
    if (c == '0') w->ByPassAmpl = 0;
}

void DecodeAN(works* w, const ReplyText& r, const char*) {
    const char c = ReplyAt(r, 2);
    if (c < '0' || c > '9') return;
    w->AntennaRx = c - '0';
    // Bit 0x20 is raised only if bit 0x10 is already set; an antenna reply at another time just
    // updates AntennaRx.
    if (w->TxRequest & 0x10) w->TxRequest |= 0x20;
}

void DecodeMR(works* w, const ReplyText& r, const char* text) {
    Trace("RESET MICRO: %s\n", text);
    // Sets bit 0 and clears bit 1 in one assignment, so 0x02 becomes 0x01.
    if (ReplyAt(r, 2) == '0') w->StatoResetMicro = uint8_t((w->StatoResetMicro | 0x01) & ~0x02);
    Trace("RESET MICRO ----------------------------------  %x\n", unsigned(w->StatoResetMicro));
}

// Only the characters received are replaced, so a short reply never leaves
// the text empty (an empty text would turn the set command into the query).
void DecodeGS(works* w, const ReplyText& r, const char* text) {
    constexpr size_t kLen = sizeof w->ImpGenerali - 1;
    const size_t avail = r.n > 2 ? r.n - 2 : 0;
    const size_t k = std::min(avail, kLen);
    for (size_t i = 0; i < k; i++) w->ImpGenerali[i] = r.p[2 + i];
    // The terminator goes at the fixed end, not after the copied part, so the old tail survives:
    // xyz received over ABCDEFGHIJ leaves xyzDEFGHIJ.
    w->ImpGenerali[kLen] = 0;
    if (avail < kLen) Trace("ERRORE!! Impostazioni Generali\n");
    Trace("Impostazioni Generali : %s (%s)\n", Printable(w->ImpGenerali, strnlen(w->ImpGenerali, kLen)).s, text);
}

// Hex pairs from position 6, high nibble first; stops at the end of the text
// or at a pair that is not hexadecimal. Returns the bytes decoded.
size_t EEBytes(const ReplyText& r, uint8_t* out, size_t max) {
    size_t k = 0;
    for (; k < max; k++) {
        // The digits 3 and 1 give 0x31, the character '1'. A value above 15 from either position
        // ends the loop, so half a pair is never stored.
        const uint8_t hi = ReplyHex(r, 6 + 2 * k), lo = ReplyHex(r, 7 + 2 * k);
        if (hi > 15 || lo > 15) break;
        out[k] = uint8_t(hi << 4 | lo);
    }
    return k;
}

void DecodeER(works* w, const ReplyText& r, const char*) {
    const PrintableReply data = Printable(r.n > 6 ? r.p + 6 : "", r.n > 6 ? r.n - 6 : 0);
    uint8_t b[32];
    // Position 5 is the last of the four digits after ER and selects the page: ER0002 is page 2.
    switch (ReplyAt(r, 5)) {
    case '0':
    case '1': {
        const bool p0 = ReplyAt(r, 5) == '0';
        const size_t k = EEBytes(r, b, sizeof b);
        {
            std::lock_guard<std::mutex> lock(w->textMut);
            // Copies just the k bytes decoded; after a short reply the rest of the page keeps its
            // earlier content. The target arrays must hold 32 bytes.
            std::copy(b, b + k, p0 ? w->EEpage0 : w->EEpage1);
        }
        if (p0)
            Trace("EE0:%s\n", data.s);
        else
            Trace("EE1:%s \n", data.s);
        break;
    }
    case '2': {
        // Of the eight bytes the first two are the model and at most six go to EEpage2. Each step
        // checks k, because bytes of b beyond it are uninitialised.
        const size_t k = EEBytes(r, b, 8);
        if (k > 0) w->eeModelHi = b[0];
        if (k > 1) w->eeModel = b[1];
        if (k > 2) {
            std::lock_guard<std::mutex> lock(w->textMut);
            std::copy(b + 2, b + k, w->EEpage2);
        }
        // Worked out from the stored eeModel, so a reply too short to carry the model keeps the
        // scale of the last one known.
        w->number_ofStep_meter_FWD = w->eeModel == '1' ? 120 : 60;
        Trace("EE2: %x %x %s\n", unsigned(w->eeModelHi), unsigned(w->eeModel), data.s);
        break;
    }
    case '3': {
        // Eleven bytes hold a factor as FmtCM writes it, such as 1.000000000.
        const size_t k = EEBytes(r, b, 11);
        // The text may fill all eleven bytes with no NUL, so its end is counted and passed to
        // from_chars as a range.
        size_t len = 0;
        while (len < k && b[len] != 0) len++;
        const char* s = reinterpret_cast<const char*>(b);
        double v = 0;
        std::from_chars(s, s + len, v);
        // from_chars leaves v at 0 when it finds no number, so this range check also rejects
        // unreadable text and the previous factor stays.
        if (v > 0.0 && v < 2.0) w->Moltiplicatore = v;
        Trace("EE3: %01.09f (%s , %s)\n", double(w->Moltiplicatore), Printable(s, len).s, data.s);
        break;
    }
    default:
        break;
    }
}

struct ReplyKind {
    char a, b;
    Handler decode;   // null when nothing is stored
    const char* log;  // trace line prefix, null for none
};

// A row without a handler still matters: it marks the reply as known, so the link moves on instead
// of resending the command.
constexpr ReplyKind kReplies[] = {
    {'V', 'S', DecodeVS, nullptr},
    {'S', 'A', DecodeSA, nullptr},
    {'F', 'M', DecodeFM, nullptr},
    {'F', 'A', nullptr, nullptr},
    {'M', 'T', nullptr, nullptr},
    {'F', 'S', nullptr, nullptr},
    {'M', 'P', nullptr, nullptr},
    {'T', 'S', nullptr, nullptr},
    {'T', 'U', nullptr, nullptr},
    {'C', 'P', DecodeCP, nullptr},
    {'A', 'T', DecodeAT, nullptr},
    {'A', 'B', DecodeAB, nullptr},
    {'A', 'N', DecodeAN, nullptr},
    {'F', 'N', nullptr, "Ventola: "},
    {'P', 'S', nullptr, "Protezioni automatiche setted : "},
    {'S', 'F', nullptr, "Pilotaggio Relè : "},
    {'S', 'E', nullptr, "SERVICE ATTIVO!! : "},
    {'M', 'R', DecodeMR, nullptr},
    {'G', 'M', nullptr, "Impostazioni Generic mode : "},
    {'G', 'S', DecodeGS, nullptr},
    {'E', 'R', DecodeER, nullptr},
    {'C', 'M', nullptr, "!!!!!!!!!!!!!!!!!!Impostazioni Moltiplicatore OK: "},
};
static_assert(std::size(kReplies) == 22, "every reply but the status reply");

const ReplyKind* FindReply(char a, char b) {
    for (const ReplyKind& k : kReplies)
        if (k.a == a && k.b == b) return &k;
    return nullptr;
}
}  // namespace

int DecodeCatCmd(works* w, const char* reply, size_t length) {
    // Returns without choosing a next command, so linearProcessStatus stays as the caller left it.
    if (!reply || length < 3) return 0;
    const ReplyText r = MakeReplyText(reply, length);
    // The reply as the traces show it: up to and including its ';'.
    const PrintableReply text = Printable(reply, std::min(length, r.n + 1));
    const char a = ReplyAt(r, 0), b = ReplyAt(r, 1), c = ReplyAt(r, 2);

    // Tested before the letters are looked up, so that a rejection such as AT?; causes a resend
    // and never reaches a handler.
    if (c == '?' || c == '!' || c == '&') {
        Trace("---------------------------------------CMD Errato:%s\n", text.s);
        GestRetrayCMD(w);
        return kReplyPauseMs;
    }
    // The table has no ST row; without this line a status reply would count as unrecognised and be
    // retried.
    if (a == 'S' && b == 'T') return DecodeStatusReply(w, r, text.s);
    const ReplyKind* kind = FindReply(a, b);
    if (!kind) {
        Trace("---------------------------------------cmd non riconosciuto:%s\n", text.s);
        GestRetrayCMD(w);
        return kReplyPauseMs;
    }
    if (kind->decode) kind->decode(w, r, text.s);
    if (kind->log) Trace("%s%s\n", kind->log, text.s);
    // Also clears the retry count, so the next command starts with its full number of attempts.
    NextCmdPriority(w, CMD_ST);
    return kReplyPauseMs;
}
