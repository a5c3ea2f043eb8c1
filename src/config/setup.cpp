#include "config/setup.h"

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <span>
#include <string>

#include "config/save.h"
#include "config/setup_keys.h"
#include "core/init.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/works.h"

namespace {
constexpr const char* kSetupPath = "/opt/set/setup.txt";

// Saturating conversions: a working value set out of range elsewhere must not
// make the save itself undefined.
int TruncToInt(double x) {
    // NaN fails both range tests below and would reach the cast, where the conversion is
    // undefined.
    if (std::isnan(x)) return 0;
    if (x >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (x <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(x);
}

int RoundToInt(double x) { return TruncToInt(std::round(x)); }

// A decimal as strtol reads it, bounded to int; false when there is no digit.
bool ParseDecimal(const char* s, long* out) {
    char* end = nullptr;
    // strtol skips leading blanks and stops at the first non-digit, so "12abc" reads as 12.
    long v = std::strtol(s, &end, 10);
    if (end == s) return false;
    *out = std::clamp(v, static_cast<long>(INT_MIN), static_cast<long>(INT_MAX));
    return true;
}

bool ParseFloat(const char* s, float* out) {
    char* end = nullptr;
    float v = std::strtof(s, &end);
    // Overflow comes back as infinity, so this one test rejects it along with a literal "inf" or
    // "nan"; *out is then left untouched.
    if (end == s || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

double ScaledFromFile(Scale scale, long n) {
    switch (scale) {
    case Scale::One:
        break;
    case Scale::Hundredths:
        return static_cast<double>(n) / 100.0;
    case Scale::TenthsF:
    case Scale::TenthsD:
        return static_cast<double>(n) / 10.0;
    case Scale::IntTenths:
        return static_cast<double>(n / 10);
    }
    return static_cast<double>(n);
}

// The decimal written for a Number key. Scaled values are rounded to the
// nearest integer rather than truncated, so that a value read from the file
// survives a save unchanged (a plain truncation turns 105 into 104).
int FileNumber(works* w, const SetupKey& k) {
    double v = k.work.get(w);
    switch (k.scale) {
    case Scale::One:
        break;
    case Scale::Hundredths:
        return RoundToInt(static_cast<float>(v) * 100.0f);
    case Scale::TenthsF:
        return RoundToInt(static_cast<float>(v) * 10.0f);
    case Scale::TenthsD:
    case Scale::IntTenths:
        return RoundToInt(v * 10.0);
    }
    return TruncToInt(v);
}

// The port is kept as a signed 16-bit value and written as the unsigned one.
int FilePort(works* w, const SetupKey& k) {
    // The cast to unsigned undoes the wrap: a port of 60000 is held as -5536 and comes out as
    // 60000 again.
    return static_cast<uint16_t>(static_cast<int16_t>(TruncToInt(k.work.get(w))));
}

char DigitChar(works* w, const SetupKey& k) {
    int v = TruncToInt(k.work.get(w));
    // A 2 that lasts for this run only is turned into '0' here, so both the record text and the
    // saved file get the reset value.
    if (k.extra == Extra::RunOnlyTwo && v == 2) v = 0;
    return static_cast<char>(k.zero + v);
}

// Copies a value into its record field, cut to the field width; caller holds setup->mut.
void StoreText(SetupRecord* s, const SetupKey& k, const char* value) {
    TextField f = k.field(s);
    // snprintf ends the text within f.size, so a field of 4 keeps three characters. The "%s" keeps
    // a percent sign in the value from being taken as a format.
    std::snprintf(f.text, f.size, "%s", value);
}

bool InRange(const SetupKey& k, double v) { return v >= k.range.lo && v <= k.range.hi; }

void LogOutOfRange(const SetupKey& k, const char* v) {
    LogError("setup: %s: %.20s is out of range %.10g..%.10g, default kept", k.key, v, k.range.lo, k.range.hi);
}

// Rebuilds the record text of every setting that has a working value; caller holds setup->mut.
void RegenerateTexts(works* w) {
    SetupRecord* s = w->setup;
    for (const SetupKey& k : std::span(kSetupKeys, kNumSetupKeys)) {
        // Flag, Text and Float keys are skipped because the record itself holds their value, and
        // Port keys because they have no record text.
        if (k.kind == KeyKind::Digit) {
            s->*k.flag = DigitChar(w, k);
        } else if (k.kind == KeyKind::Number) {
            TextField f = k.field(s);
            std::snprintf(f.text, f.size, "%d", FileNumber(w, k));
        }
    }
}

// The whole file: numbers come from the working values, so a value never
// arrives cut by its record field width.
std::string FormatSetup(works* w) {
    SetupRecord* s = w->setup;
    std::string out;
    char line[128];
    std::lock_guard<std::mutex> lock(s->mut);
    for (const SetupKey& k : std::span(kSetupKeys, kNumSetupKeys)) {
        switch (k.kind) {
        case KeyKind::Char:
            std::snprintf(line, sizeof line, "%s: %c\n", k.key, (s->*k.flag).load());
            break;
        case KeyKind::Digit:
            std::snprintf(line, sizeof line, "%s: %c\n", k.key, DigitChar(w, k));
            break;
        case KeyKind::Text: {
            // A refused text goes back as the file had it, never as a default it did not ask for.
            auto kept = s->refusedTexts.find(k.key);
            TextField f = k.field(s);
            if (kept != s->refusedTexts.end())
                std::snprintf(line, sizeof line, "%s: %s\n", k.key, kept->second.c_str());
            else
                std::snprintf(line, sizeof line, "%s: %.*s\n", k.key, static_cast<int>(f.size), f.text);
            break;
        }
        case KeyKind::Number:
            std::snprintf(line, sizeof line, "%s: %d\n", k.key, FileNumber(w, k));
            break;
        case KeyKind::Port:
            std::snprintf(line, sizeof line, "%s: %d\n", k.key, FilePort(w, k));
            break;
        case KeyKind::Float:
            std::snprintf(line, sizeof line, "%s: %f\n", k.key, static_cast<double>((s->*k.real).load()));
            break;
        }
        out += line;
    }
    return out;
}

void DeriveAudio(works* w, const SetupKey& k) {
    SetupRecord* s = w->setup;
    if (k.extra == Extra::ChunkTime) {
        float samples = s->ChunkTime * 240.0f / 5.0f;
        w->ChunkSamples = TruncToInt(samples);
    } else if (k.extra == Extra::BufferingTime) {
        // ChunkTime is never 0: its range starts above it.
        float chunks = s->BufferingTime / s->ChunkTime;
        w->BufferingChunks = TruncToInt(chunks);
    }
}

void ApplyFlag(works* w, const SetupKey& k, const char* v) {
    SetupRecord* s = w->setup;
    // Placed before the empty check, so the mere presence of the line switches SpectrumOn on.
    if (k.extra == Extra::SpectrumSet) s->SpectrumOn = '1';
    if (!*v) {
        LogError("setup: empty value for %s, default kept", k.key);
        return;
    }
    // Only the first character is kept, and it need not be a digit: "yes" stores 'y', which IsOn
    // treats as off.
    s->*k.flag = v[0];
    if (k.extra == Extra::SpectrumCopy) s->SpectrumOn = v[0];
}

void ApplyDigit(works* w, const SetupKey& k, const char* v) {
    if (v[0] < '0' || v[0] > '9') {
        LogError("setup: %s needs a digit, default kept", k.key);
        return;
    }
    if (!InRange(k, v[0] - k.zero)) return LogOutOfRange(k, v);
    w->setup->*k.flag = v[0];
    k.work.set(w, v[0] - k.zero);
}

// A text that does not fit its field is refused whole: cut, it could name
// another device. `whole`: the value is all of its line, so a save can write
// it back as it was.
void ApplyText(works* w, const SetupKey& k, const char* v, bool whole) {
    {
        std::lock_guard<std::mutex> lock(w->setup->mut);
        const size_t room = k.field(w->setup).size - 1;
        if (std::strlen(v) > room) {
            LogError("setup: %s: value longer than %zu characters, default used for this run", k.key, room);
            if (whole) w->setup->refusedTexts[k.key] = v;
            return;
        }
        w->setup->refusedTexts.erase(k.key);
        StoreText(w->setup, k, v);
    }
    if (k.extra == Extra::ServerCopy) {
        std::lock_guard<std::mutex> lock(w->textMut);
        std::snprintf(w->ServerCopy, sizeof w->ServerCopy, "%s", v);
    }
}

void ApplyNumber(works* w, const SetupKey& k, const char* v) {
    long n = 0;
    bool ok = ParseDecimal(v, &n);
    if (!ok && k.extra == Extra::LenientNumber) {
        n = 0;
        ok = true;
    }
    if (!ok) {
        LogError("setup: %s is not a number, default kept", k.key);
        return;
    }
    const double value = ScaledFromFile(k.scale, n);
    if (!InRange(k, value)) return LogOutOfRange(k, v);
    if (k.kind == KeyKind::Number) {
        std::lock_guard<std::mutex> lock(w->setup->mut);
        StoreText(w->setup, k, v);
    }
    k.work.set(w, value);
}

void ApplyFloat(works* w, const SetupKey& k, const char* v) {
    float f = 0;
    // A refused value derives from the default, as a value read would.
    if (!ParseFloat(v, &f))
        LogError("setup: %s is not a number, default kept", k.key);
    else if (!InRange(k, f))
        LogOutOfRange(k, v);
    else
        w->setup->*k.real = f;
    DeriveAudio(w, k);
}

// Handles one line (or one piece of an over-long line); returns the index of
// its key, or -1 when it names none.
int ApplyLine(works* w, const char* line, bool whole) {
    for (int i = 0; i < kNumSetupKeys; i++) {
        const SetupKey& k = kSetupKeys[i];
        size_t n = std::strlen(k.key);
        if (std::strncmp(line, k.key, n) != 0 || line[n] != ':' || line[n + 1] != ' ') continue;
        const char* v = line + n + 2;
        switch (k.kind) {
        case KeyKind::Char:
            ApplyFlag(w, k, v);
            break;
        case KeyKind::Digit:
            ApplyDigit(w, k, v);
            break;
        case KeyKind::Text:
            ApplyText(w, k, v, whole);
            break;
        case KeyKind::Number:
        case KeyKind::Port:
            ApplyNumber(w, k, v);
            break;
        case KeyKind::Float:
            ApplyFloat(w, k, v);
            break;
        }
        return i;
    }
    return -1;
}

// Reads what fgets would (the rest of a line, at most size - 1 bytes) and
// says whether a zero byte was among them and whether the line ended here.
bool ReadPiece(std::FILE* f, char* buf, size_t size, bool* binary, bool* ended) {
    size_t n = 0;
    *binary = false;
    *ended = false;
    while (n + 1 < size) {
        const int c = std::getc(f);
        if (c == EOF) {
            *ended = true;
            break;
        }
        if (c == 0) *binary = true;
        buf[n++] = static_cast<char>(c);
        if (c == '\n') {
            *ended = true;
            break;
        }
    }
    buf[n] = '\0';
    return n > 0;
}

void StripLineEnd(char* line) {
    size_t len = std::strlen(line);
    // The newline goes first, which exposes the carriage return of a "\r\n" ending to the next
    // test. The length checks keep an empty string from being indexed at -1.
    if (len > 0 && line[len - 1] == '\n') line[--len] = '\0';
    if (len > 0 && line[len - 1] == '\r') line[--len] = '\0';
}

// One info line per setting, the value between two hyphens.
void LogSetup(works* w) {
    SetupRecord* s = w->setup;
    for (const SetupKey& k : std::span(kSetupKeys, kNumSetupKeys)) {
        char text[32] = "";
        if (k.field) {
            std::lock_guard<std::mutex> lock(s->mut);
            TextField f = k.field(s);
            std::snprintf(text, sizeof text, "%.*s", static_cast<int>(f.size), f.text);
        }
        switch (k.kind) {
        case KeyKind::Char:
        case KeyKind::Digit:
            LogInfo("%s: -%c-", k.key, (s->*k.flag).load());
            break;
        case KeyKind::Text:
            LogInfo("%s: -%s-", k.key, text);
            break;
        case KeyKind::Number:
            if (k.extra == Extra::LenientNumber)
                LogInfo("%s: -%s- -%d-", k.key, text, TruncToInt(k.work.get(w)));
            else
                LogInfo("%s: -%d-", k.key, TruncToInt(k.work.get(w)));
            break;
        case KeyKind::Port:
            LogInfo("%s: -%d-", k.key, FilePort(w, k));
            break;
        case KeyKind::Float:
            LogInfo("%s: -%f-", k.key, static_cast<double>((s->*k.real).load()));
            break;
        }
    }
}

// The lower bound first, so a cap below 20 wins; a NaN limit becomes 20.
void ClampLimit(AFloat& limit, int allowed) {
    float t = limit;
    if (!(t >= 20.0f)) t = 20.0f;
    if (t > static_cast<float>(allowed)) t = static_cast<float>(allowed);
    limit = t;
}

// One line when the file gave fewer settings than it holds: a file that
// could not be read, or holds none of them (empty, binary), leaves every
// default in force; a cut one leaves the defaults of what it lost.
void ReportSetupFile(works* w, int err, int found) {
    if (err != 0 || found == 0) {
        LogError("setup: /opt/set/setup.txt unreadable (%s): defaults in use",
                 err != 0 ? std::strerror(err) : "no settings in it");
        w->SetupFile = kSetupUnreadable;
    } else if (found < kNumSetupKeys) {
        LogError("setup: /opt/set/setup.txt incomplete: %d of %d settings read, defaults for the rest", found,
                 kNumSetupKeys);
        w->SetupFile = kSetupIncomplete;
    }
}
}  // namespace

void initSetup(works* w) {
    InitGlobalVar(w);
    SetupRecord* s = w->setup;
    if (!s) return;
    s->EnableSerial = '1';
    s->EnableCatSerial = '1';
    s->SpectrumOn = '1';
    std::lock_guard<std::mutex> lock(s->mut);
    s->refusedTexts.clear();
    for (const SetupKey& k : std::span(kSetupKeys, kNumSetupKeys)) {
        if (k.kind == KeyKind::Char) s->*k.flag = k.def[0];
        if (k.kind == KeyKind::Text) StoreText(s, k, k.def);
        if (k.kind == KeyKind::Float) s->*k.real = std::strtof(k.def, nullptr);
    }
    RegenerateTexts(w);
    s->spare[0] = '1';
    s->spare[1] = '\0';
}

void readSetup(works* w) {
    initSetup(w);
    w->SetupFile = kSetupRead;
    if (!w->setup) {
        LogError("setup: no setup record");
        return;
    }
    FILE* f = std::fopen(RootPath(kSetupPath).c_str(), "re");
    if (!f) {
        Trace("Init Setup! ");
        writeSetup(w);
        LogError("can't open /opt/set/setup.txt");
        return;
    }
    std::bitset<kNumSetupKeys> seen;
    char line[100];
    bool binary = false, ended = true;
    for (bool atStart = true; ReadPiece(f, line, sizeof line, &binary, &ended); atStart = ended) {
        // A zero byte hides the rest of its line: what is left of it may be cut.
        if (binary) continue;
        StripLineEnd(line);
        const int key = ApplyLine(w, line, atStart && ended);
        if (key >= 0) seen.set(static_cast<size_t>(key));
    }
    const int err = std::ferror(f) ? (errno != 0 ? errno : EIO) : 0;
    VerifyTemperature(w);
    std::fclose(f);
    ReportSetupFile(w, err, static_cast<int>(seen.count()));
    LogSetup(w);
}

void writeSetup(works* w) {
    SetupRecord* s = w->setup;
    if (!s) {
        LogError("setup: no setup record");
        return;
    }
    {
        // This scope ends before the save because FormatSetup takes the same mutex again.
        std::lock_guard<std::mutex> lock(s->mut);
        RegenerateTexts(w);
    }
    SaveSettingsFile(kSetupPath, [w](std::FILE* f) {
        // The whole text is built under the lock and written after its release, so slow storage
        // does not hold up threads that need the record.
        std::string text = FormatSetup(w);
        return std::fputs(text.c_str(), f) >= 0;
    });
}

// Each limit has its own cap, so call this again after changing either a limit or a cap.
void VerifyTemperature(works* w) {
    ClampLimit(w->MaxTemperature, w->MaxTempAllowed);
    ClampLimit(w->MaxTemperature2, w->MaxTempAllowed2);
}
