/*
 * Packs the amplifier's state into one fixed-position text record ending in ';'. CreaBufferDiStato
 * blanks the record, then each helper or assignment fills its own columns, so a changed width
 * would shift what the client reads. The band table, alarm list and version text are each read
 * under their own mutex, one after another, so the record is not a single snapshot.
 */
#include "ui/status_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/works.h"
#include "ui/readers.h"

namespace {
// Writes a number into a field of fixed width. The client reads the fields
// by position, so a value is held to what the width can show instead of
// pushing every later field along.
void PutNumber(char* buf, int pos, int width, const char* fmt, double v, double lo, double hi) {
    // clamp would pass NaN through, and it would print as text instead of a number.
    if (std::isnan(v)) v = 0;
    v = std::clamp(v, lo, hi);
    char tmp[32];
    snprintf(tmp, sizeof tmp, fmt, v);
    const int n = int(strlen(tmp));
    memset(buf + pos, ' ', size_t(width));
    memcpy(buf + pos, tmp, size_t(std::min(n, width)));
}

// The band of the bank's band table that holds the frequency.
void PutBand(works* w, char* buf) {
    const uint32_t f = uint32_t(std::max(0, int(w->Frequenza)));
    char name[sizeof(AntennaBand::BandName) + 1] = "----";
    {
        std::lock_guard<std::recursive_mutex> lock(w->tableMut);
        const int rows = std::clamp(w->NumTabAntenna, 0, kMaxTabAntenna);
        // Both limits are inclusive and the first matching row wins; without a match the name
        // stays "----".
        for (int i = 0; i < rows; ++i) {
            const AntennaBand& b = w->tabAntenna[i];
            if (b.FreqMin <= f && f <= b.FreqMax) {
                snprintf(name, sizeof name, "%.*s", int(sizeof b.BandName), b.BandName);
                break;
            }
        }
    }
    char field[5];
    // Pads or cuts to exactly four characters: "20m" becomes "20m" and a space.
    snprintf(field, sizeof field, "%-4.4s", name);
    memcpy(buf, field, 4);
}

char LastAlarm(works* w) {
    std::lock_guard<std::mutex> lock(w->errMut);
    const int n = w->NumErrori;
    if (n <= 0 || n > kNumAlarms) return '0';
    // The entry plus one is stored as a character code, so entry 7 gives code 8, not the digit
    // '8'.
    return char(w->ListaErrori[n - 1] + 1);
}
}  // namespace

void CreaBufferDiStato(works* w, char (&buffer)[kStatusTextLen + 1]) {
    char* b = buffer;
    memset(b, ' ', kStatusTextLen);
    PutBand(w, b);
    const int mode = w->ModeWorkIdx;
    b[4] = mode == 1 ? '1' : mode == 2 ? '2' : '0';
    b[5] = char('0' + w->Attenuator);
    b[6] = char('0' + w->AntennaIdx);
    b[7] = w->ByPassAmpl ? '1' : '0';
    // The sign bit of TUNEenabled takes precedence over the bypass flag.
    b[8] = int8_t(w->TUNEenabled) < 0 ? 'N' : w->ByPassATU ? 'B' : 'T';
    b[9] = w->StatoTune != 0 ? '1' : '0';
    // The limits are the widest values that fit six columns: 1.5 prints as "001.50", -9.99 as
    // "-09.99".
    PutNumber(b, 10, 6, "%06.02f", w->SWR, -9.99, 999.99);
    PutNumber(b, 16, 6, "%06.2f", w->PwrFwd, -9.99, 999.99);
    PutNumber(b, 22, 6, "%06.02f", w->PwrIn, -9.99, 999.99);
    PutNumber(b, 28, 4, "%04.01f", std::max(float(w->Temperatura1), float(w->Temperatura2)), -9.9, 99.9);
    PutNumber(b, 32, 4, "%4.1f", CalvTensVadcAmp(w, w->VadcAmp), -9.9, 99.9);
    // Same scaling as the status page: 2048 gives 7.025, printed as "07.0".
    PutNumber(b, 36, 4, "%04.01f", w->Corrente / 4096.0 * 14.05, -9.9, 99.9);
    char bank[8];
    snprintf(bank, sizeof bank, "%02d", std::clamp(int(w->NumBanco), 0, 99));
    memcpy(b + 40, bank, 2);
    b[42] = LastAlarm(w);
    char versions[32];
    {
        std::lock_guard<std::mutex> lock(w->textMut);
        snprintf(versions, sizeof versions, "%s %.*s", w->Version, int(sizeof w->VersioneMicro), w->VersioneMicro);
    }
    // Fourteen characters fill columns 43 to 56, just before the ';'; a shorter text leaves the
    // blanks from memset.
    const size_t n = std::min(strlen(versions), size_t(14));
    memcpy(b + 43, versions, n);
    b[57] = ';';
    b[kStatusTextLen] = '\0';
}
