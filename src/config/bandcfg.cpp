#include "config/bandcfg.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include "config/bandcfg_rows.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/works.h"

namespace {
constexpr int kLineSize = 256;
constexpr const char* kConfigPath = "/opt/set/config.txt";

struct CurveSlot {
    const char* path;
    VentolaRow* works::*rows;
    int works::*count;
};

constexpr CurveSlot kCurves[] = {
    {"/opt/set/ventola.txt", &works::Ventola, &works::NumVentola},
    {"/opt/set/ventolaSSB.txt", &works::VentolaSSB, &works::NumVentolaSSB},
    {"/opt/set/ventolaDIG.txt", &works::VentolaDIG, &works::NumVentolaDIG},
};
static_assert(std::size(kCurves) == 3, "one curve per fan mode");

constexpr VentolaRow kBuiltinFan[] = {{45.0f, 70}, {50.0f, 80}, {55.0f, 100}};
static_assert(std::size(kBuiltinFan) == 3, "three built-in fan rows");

// Numbers of a row are read left to right; the first one that does not parse
// stops the row, and every number after it reads as 0.
struct Cursor {
    const char* p;
    bool stopped;
};

uint32_t NextU32(Cursor& c) {
    if (c.stopped) return 0;
    char* end = nullptr;
    unsigned long v = std::strtoul(c.p, &end, 0);
    if (end == c.p) {
        c.stopped = true;
        return 0;
    }
    c.p = end;
    return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v);
}

float NextFloat(Cursor& c) {
    if (c.stopped) return 0.0f;
    char* end = nullptr;
    float v = std::strtof(c.p, &end);
    if (end == c.p) {
        c.stopped = true;
        return 0.0f;
    }
    c.p = end;
    return v;
}

int NextInt(Cursor& c) {
    if (c.stopped) return 0;
    char* end = nullptr;
    long v = std::strtol(c.p, &end, 10);
    if (end == c.p) {
        c.stopped = true;
        return 0;
    }
    c.p = end;
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// Toward zero, saturating; NaN reads as 0.
int TruncToInt(float x) {
    if (std::isnan(x)) return 0;
    if (x >= static_cast<float>(INT_MAX)) return INT_MAX;
    if (x <= static_cast<float>(INT_MIN)) return INT_MIN;
    return static_cast<int>(x);
}

// The next data row with its line end stripped; false at end of file. Both
// passes go through here, so a split long line counts the same in each.
bool NextDataLine(std::FILE* f, char* buf) {
    while (std::fgets(buf, kLineSize, f)) {
        if (buf[0] == ';') continue;
        size_t len = std::strlen(buf);
        if (len > 0 && buf[len - 1] == '\n') buf[--len] = '\0';
        if (len > 0 && buf[len - 1] == '\r') buf[--len] = '\0';
        return true;
    }
    return false;
}

// Coefficients used for a meter whose calibration pair is out of range.
constexpr float kBuiltinKfwd = 5.15657894e-06f;
constexpr float kBuiltinKrefl = 3.32627542e-06f;
constexpr float kBuiltinKpwin = 5.50781033e-06f;
constexpr float kBuiltinKdir = -0.007f;
// The meters read four decimal digits.
constexpr float kMaxReading = 9999.0f;
// Current of a raw reading: the full 12-bit scale is 14.05 A.
constexpr float kAmpsPerRaw = 14.05f / 4096.0f;

void ReportOutOfRange(int rowNo, const BandCfgRow* r, const char* what) {
    LogError("/opt/set/config.txt row %d (%u Hz): %s out of range, built-in value used", rowNo, r->FreqStart, what);
}

// Watts per squared reading, from a reference power and the reading that
// gives it. Without a positive power at a reading the meters can give, the
// powers and thresholds would mean nothing, so the meter keeps its built-in
// coefficient instead.
float Coefficient(float power, float reading, float builtin, int rowNo, const BandCfgRow* r, const char* what) {
    const float k = power / (reading * reading);
    if (power > 0.0f && reading > 0.0f && reading <= kMaxReading && std::isfinite(k)) return k;
    ReportOutOfRange(rowNo, r, what);
    return builtin;
}

// The threshold that converts back to the built-in raw threshold `which`:
// half a step above it, as the conversion truncates.
float BuiltinPower(float k, int which) {
    const float raw = static_cast<float>(kBuiltinRawThreshold[which]) + 0.5f;
    return k * raw * raw;
}

float BuiltinCurrent() { return (static_cast<float>(kBuiltinRawThreshold[3]) + 0.5f) * kAmpsPerRaw; }

// A threshold (W or A) is finite and not negative, else the built-in one stands.
float Threshold(float v, float builtin, int rowNo, const BandCfgRow* r, const char* what) {
    if (std::isfinite(v) && v >= 0.0f) return v;
    ReportOutOfRange(rowNo, r, what);
    return builtin;
}

void ParseConfigRow(const char* line, BandCfgRow* r, int rowNo) {
    Cursor c{line, false};
    r->FreqStart = NextU32(c);
    r->FreqStop = NextU32(c);
    float p1 = NextFloat(c), r1 = NextFloat(c);
    float p2 = NextFloat(c), r2 = NextFloat(c);
    float p3 = NextFloat(c), r3 = NextFloat(c);
    r->Kfwd = Coefficient(p1, r1, kBuiltinKfwd, rowNo, r, "forward power calibration");
    r->Krefl = Coefficient(p2, r2, kBuiltinKrefl, rowNo, r, "reflected power calibration");
    r->Kpwin = Coefficient(p3, r3, kBuiltinKpwin, rowNo, r, "input power calibration");
    r->Kdir = NextFloat(c);
    if (!(r->Kdir >= -1.0f && r->Kdir <= 1.0f)) {
        ReportOutOfRange(rowNo, r, "directivity");
        r->Kdir = kBuiltinKdir;
    }
    r->SogliaPWIN = Threshold(NextFloat(c), BuiltinPower(r->Kpwin, 0), rowNo, r, "input power threshold");
    r->SogliaCorrente = Threshold(NextFloat(c), BuiltinCurrent(), rowNo, r, "current threshold");
    r->SogliaREFL = Threshold(NextFloat(c), BuiltinPower(r->Krefl, 2), rowNo, r, "reflected power threshold");
    r->SogliaFWD = Threshold(NextFloat(c), BuiltinPower(r->Kfwd, 1), rowNo, r, "forward power threshold");
    for (int i = 0; i < 5; i++) {
        r->TuneI[i] = NextInt(c);
        r->TuneC[i] = NextInt(c);
    }
    r->TuneStep = NextInt(c);

    Trace(
        "->%u,%u,%02.07f,%02.07f,%02.07f,%02.07f (%02.02f,%02.02f) Soglie: PWIN %02.01f, "
        "Corrente: %02.01f, REFL: %02.01f, FWD: %02.01f\n",
        r->FreqStart, r->FreqStop, r->Kfwd, r->Krefl, r->Kpwin, r->Kdir, p3, r3, r->SogliaPWIN, r->SogliaCorrente,
        r->SogliaREFL, r->SogliaFWD);
    Trace("\ttunepar: %d %d, %d %d, %d %d, %d %d, %d %d, step:%d\n", r->TuneI[0], r->TuneC[0], r->TuneI[1], r->TuneC[1],
          r->TuneI[2], r->TuneC[2], r->TuneI[3], r->TuneC[3], r->TuneI[4], r->TuneC[4], r->TuneStep);
}

// The first fan row a curve cannot use: the temperatures of the sensor table
// (-40..125 degrees) and a fan percentage; -1 when every row is usable.
int FirstBadFanRow(const VentolaRow* rows, int n) {
    for (int i = 0; i < n; i++)
        if (!(rows[i].Temp >= -40.0f && rows[i].Temp <= 125.0f) || rows[i].Perc < 0 || rows[i].Perc > 100) return i;
    return -1;
}

// Replaces a curve with its own copy of `n` rows (the table is never shared,
// so freeing one curve can never leave another dangling).
void SetCurve(works* w, const CurveSlot& slot, const VentolaRow* src, int n) {
    delete[](w->*slot.rows);
    w->*slot.rows = nullptr;
    w->*slot.count = 0;
    if (n <= 0) return;
    VentolaRow* rows = new (std::nothrow) VentolaRow[n];
    if (!rows) {
        LogError("no memory for fan curve %s", slot.path);
        return;
    }
    std::memcpy(rows, src, sizeof(VentolaRow) * static_cast<size_t>(n));
    w->*slot.rows = rows;
    w->*slot.count = n;
}

// A curve without rows of its own: the built-in rows for curve 0, the rows of
// curve 0 for the others (the built-in ones while curve 0 has none).
void UseFallbackCurve(works* w, int index) {
    const CurveSlot& slot = kCurves[index];
    if (index != 0 && w->NumVentola > 0 && w->Ventola) {
        VentolaRow* base = w->Ventola;
        SetCurve(w, slot, base, w->NumVentola);
    } else {
        SetCurve(w, slot, kBuiltinFan, static_cast<int>(std::size(kBuiltinFan)));
    }
    for (int i = 0; i < w->*slot.count; i++) {
        const VentolaRow& r = (w->*slot.rows)[i];
        Trace("->FAN :%.02f: %d \n", static_cast<double>(r.Temp), r.Perc);
    }
}
}  // namespace

int CountDataLines(std::FILE* f) {
    char buf[kLineSize];
    int n = 0;
    while (n < INT_MAX && NextDataLine(f, buf)) n++;
    return n;
}

int ReadConfigRows(std::FILE* f, BandCfgRow* rows, int max) {
    char buf[kLineSize];
    int n = 0;
    while (n < max && NextDataLine(f, buf)) {
        rows[n] = BandCfgRow{};
        ParseConfigRow(buf, &rows[n], n + 1);
        n++;
    }
    return n;
}

int ReadVentolaRows(std::FILE* f, VentolaRow* rows, int max) {
    char buf[kLineSize];
    int n = 0;
    while (n < max && NextDataLine(f, buf)) {
        Cursor c{buf, false};
        rows[n].Temp = NextFloat(c);
        rows[n].Perc = TruncToInt(NextFloat(c));
        Trace("->t:%.02f: %d \n", static_cast<double>(rows[n].Temp), rows[n].Perc);
        n++;
    }
    return n;
}

void ReadConfigFile(works* w) {
    w->NumBandCfg = 0;
    delete[] w->BandCfg;
    w->BandCfg = nullptr;
    std::FILE* f = std::fopen(RootPath(kConfigPath).c_str(), "re");
    if (!f) {
        Trace("Config File not FOUND!!");
        LogError("can't open /opt/set/config.txt");
        return;
    }
    int n = CountDataLines(f);
    Trace("N row Config File %d \n", n);
    if (n > 0) {
        w->BandCfg = new (std::nothrow) BandCfgRow[n]();
        if (!w->BandCfg) {
            LogError("no memory for %d rows of /opt/set/config.txt", n);
            n = 0;
        }
    }
    std::rewind(f);
    // The file may have changed since it was counted: the table bounds the read.
    w->NumBandCfg = ReadConfigRows(f, w->BandCfg, n);
    std::fclose(f);
}

void ReadVentolaFile(works* w, int index) {
    if (index < 0 || index >= static_cast<int>(std::size(kCurves))) {
        LogError("no fan curve %d", index);
        return;
    }
    const CurveSlot& slot = kCurves[index];
    SetCurve(w, slot, nullptr, 0);
    std::FILE* f = std::fopen(RootPath(slot.path).c_str(), "re");
    if (!f) {
        Trace("Ventola File %i not FOUND!!\n", index);
        LogError("can't open %s", slot.path);
        UseFallbackCurve(w, index);
        return;
    }
    int n = CountDataLines(f);
    std::rewind(f);
    Trace("N %i row - Ventola File %i \n", n, index);
    VentolaRow* rows = n > 0 ? new (std::nothrow) VentolaRow[n]() : nullptr;
    int got = rows ? ReadVentolaRows(f, rows, n) : 0;
    std::fclose(f);
    if (got == 0) {
        // Fan control reads the first row of the curve: an empty curve must not be left.
        delete[] rows;
        LogError("%s has no rows, using the fallback curve", slot.path);
        UseFallbackCurve(w, index);
        return;
    }
    // A step the fan cannot take (FN carries three digits of percent) makes
    // the whole curve suspect: it is replaced as a missing file would be.
    if (int bad = FirstBadFanRow(rows, got); bad >= 0) {
        LogError("%s row %d: %.2f degrees %d%% out of range (-40..125, 0..100), using the fallback curve", slot.path,
                 bad + 1, static_cast<double>(rows[bad].Temp), rows[bad].Perc);
        delete[] rows;
        UseFallbackCurve(w, index);
        return;
    }
    w->*slot.rows = rows;
    w->*slot.count = got;
}

void FreeConfigTables(works* w) {
    delete[] w->BandCfg;
    delete[] w->Ventola;
    delete[] w->VentolaSSB;
    delete[] w->VentolaDIG;
    w->BandCfg = nullptr;
    w->Ventola = w->VentolaSSB = w->VentolaDIG = nullptr;
    w->NumBandCfg = w->NumVentola = w->NumVentolaSSB = w->NumVentolaDIG = 0;
}
