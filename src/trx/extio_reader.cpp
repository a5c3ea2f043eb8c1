/*
 * Cuts the received byte stream into messages and passes them on. ExtIoFeed moves an ExtIoReader
 * from type to header to payload; the reader keeps its place between calls, so a message may
 * arrive in pieces. HeaderDone decides whether a payload follows, and MessageDone stores it,
 * forwards it to the remote client and returns to waiting for a type. Pending commands go out
 * after each message or rejected header.
 */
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
    decodeCmdParameters(r->header, &kind, &r->length);
    r->got = 0;
    if (IsSpectrum(*r, kind) || IsStatus(*r, kind)) {
        r->state = ExtIoReader::State::Payload;
        // An empty payload must finish here, as the Payload state would run only once another byte
        // arrived. MessageDone sets the next state itself.
        if (r->length == 0) MessageDone(w, r);
        return;
    }
    // Types 2 to 14 end here and are logged; a type 0 or 1 with the wrong kind is dropped
    // silently.
    if (r->type > 1) LogError("Error3");
    r->state = ExtIoReader::State::Type;
    SendExtIoCommands(w);
}
}  // namespace

bool ExtIoInMessage(const ExtIoReader& r) { return r.state != ExtIoReader::State::Type; }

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
                // Takes no more than this message still lacks, leaving the rest for the next one.
                // The length is cut to 1999 at most, so the copy stays within payload.
                const size_t take = std::min(n - i, size_t(r->length - r->got));
                memcpy(r->payload + r->got, data + i, take);
                r->got += int(take);
                i += take;
                if (r->got == r->length) MessageDone(w, r);
                break;
            }
        }
    }
}
