#include <algorithm>
#include <cstring>

#include "core/log.h"
#include "core/works.h"
#include "remote/audio_rx.h"
#include "remote/ws_frames.h"
#include "trx/extio.h"

namespace {
constexpr uint8_t kFirstBadType = 15;
constexpr int kForwardTrim = 170;  // the remote spectrum leaves out the 170 edge bins

bool IsSpectrum(const ExtIoReader& r, char kind) { return r.type == 0 && kind == '0'; }
bool IsStatus(const ExtIoReader& r, char kind) { return r.type == 1 && kind == '1'; }

// The spectrum for the remote client, rotated so that the operating
// frequency sits where the client expects it.
void ForwardSpectrum(works* w, int length, const uint8_t* payload) {
    const int n = std::min(length, kExtIoSpectrumBins);
    if (n <= kForwardTrim) return;
    uint8_t bins[kExtIoSpectrumBins]{};
    memcpy(bins, payload, size_t(n));
    SerParams p;
    getParameters(&p, w);
    const int s = SpectrumStartBin(p);
    uint8_t out[kExtIoSpectrumBins];
    // Rotates left by s: with s = 92, out[0] is bins[92] and out[932] is bins[0]. Bins a short
    // line did not fill are zero.
    for (int i = 0; i < kExtIoSpectrumBins; i++) out[i] = bins[(s + i) % kExtIoSpectrumBins];
    sendWebSockSerSpectrFrame(w, out, n - kForwardTrim);
}

void MessageDone(works* w, ExtIoReader* r) {
    if (IsSpectrum(*r, char(r->header[0]))) {
        storeFFT(w, r->length, r->payload);
        if (w->setup && w->setup->SpectrumOn == '0') ForwardSpectrum(w, r->length, r->payload);
    } else {
        const bool audioOff = storeParameters(w, r->length, r->payload);
        sendWebSockSerParFrame(w, reinterpret_cast<const char*>(r->payload), r->length);
        // Comes after storeParameters has returned and released serMut.
        if (audioOff) ResetPlaybackQueue(w);
    }
    r->state = ExtIoReader::State::Type;
    SendExtIoCommands(w);
}

// A complete header: its payload is read when type and kind agree; otherwise
// the bytes after it are taken as headers again.
void HeaderDone(works* w, ExtIoReader* r) {
    char kind;
    r->got = 0;
    // Bad length digits: no header at all; the bytes that follow are looked at afresh.
    if (!decodeCmdParameters(r->header, &kind, &r->length)) {
        r->state = ExtIoReader::State::Type;
        return;
    }
    if (IsSpectrum(*r, kind) || IsStatus(*r, kind)) {
        r->state = ExtIoReader::State::Payload;
        if (r->length == 0) MessageDone(w, r);
        return;
    }
    if (r->type > 1) LogError("Error3");
    r->state = ExtIoReader::State::Type;
    SendExtIoCommands(w);
}
// How many of the `n` bytes at `data` the payload takes before a byte that
// cannot be where it lands: a status block's digit that is no digit.
size_t PayloadRun(const ExtIoReader& r, const uint8_t* data, size_t n) {
    if (r.type != 1) return n;
    for (size_t k = 0; k < n; k++) {
        const int pos = r.got + int(k);
        if (ExtIoDigitAt(pos, r.length) && !ExtIoIsDigit(data[k])) return k;
    }
    return n;
}
}  // namespace

bool ExtIoInMessage(const ExtIoReader& r) { return r.state != ExtIoReader::State::Type; }

void ExtIoDropPartial(ExtIoReader* r) {
    if (!ExtIoInMessage(*r)) return;
    Trace("----------> SERIAL : partial message dropped after the silence (%d of %d bytes)\n", r->got, r->length);
    r->state = ExtIoReader::State::Type;
}

void ExtIoFeed(works* w, ExtIoReader* r, const uint8_t* data, size_t n) {
    size_t i = 0;
    while (i < n) {
        switch (r->state) {
        case ExtIoReader::State::Type:
            if (data[i] < kFirstBadType) {
                r->type = data[i];
                r->headerGot = 0;
                r->state = ExtIoReader::State::Header;
            }
            i++;
            break;
        case ExtIoReader::State::Header:
            r->header[r->headerGot++] = data[i++];
            if (r->headerGot == kExtIoHeaderBytes) HeaderDone(w, r);
            break;
        case ExtIoReader::State::Payload: {
            const size_t want = std::min(n - i, size_t(r->length - r->got));
            const size_t take = PayloadRun(*r, data + i, want);
            memcpy(r->payload + r->got, data + i, take);
            r->got += int(take);
            i += take;
            if (take < want) {
                // A broken block is dropped whole; the byte that broke it
                // may be the next message's type byte, so it is read again.
                Trace("----------> SERIAL : status block dropped, byte %d is %02x\n", r->got, data[i]);
                r->state = ExtIoReader::State::Type;
            } else if (r->got == r->length) {
                MessageDone(w, r);
            }
            break;
        }
        }
    }
}
