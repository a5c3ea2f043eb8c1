#include "config/banks_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>

#include "config/banks.h"
#include "config/line_reader.h"
#include "config/save.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/works.h"

namespace {
constexpr int kLineSize = 512;
constexpr int kNameLen = 7;

struct DefaultBand {
    const char* name;
    uint32_t min, max;
};

constexpr DefaultBand kDefaultBands[] = {
    {"160m", 1800000, 2000000},  {"80m", 3500000, 4000000},   {"60m", 5330500, 5450000},   {"40m", 7000000, 7300000},
    {"30m", 10100000, 10150000}, {"20m", 14000000, 14350000}, {"17m", 18068000, 18168000}, {"15m", 21000000, 21450000},
    {"12m", 24890000, 24990000}, {"10m", 28000000, 29700000}, {"6m", 50000000, 54000000},
};
static_assert(std::size(kDefaultBands) == kMaxTabAntenna, "one default row per band-table row");

constexpr AntennaBand kFreshSettings{"", 0, 0, 0, 1, 1, 0, 0.0f};
constexpr float kMaxDrivePower = 5.0f;

void InitRows(BandTable* t, int flag) {
    for (int i = 0; i < kMaxTabAntenna; ++i) {
        AntennaBand& r = t->rows[i];
        if (flag == 0) r = kFreshSettings;
        std::snprintf(r.BandName, sizeof r.BandName, "%s", kDefaultBands[i].name);
        r.FreqMin = kDefaultBands[i].min;
        r.FreqMax = kDefaultBands[i].max;
    }
    t->count = kMaxTabAntenna;
}

void ReportBadField(const char* path, int lineNo, const char* what) {
    Trace("%s line %d: %s\n", path, lineNo, what);
    LogError("%s line %d: %s", path, lineNo, what);
}

// A setting of a row: a decimal in [lo, hi]; anything else keeps the fresh value.
uint8_t Setting(const char** p, bool* stopped, long lo, long hi, uint8_t fresh, bool* bad) {
    long v = 0;
    if (*stopped || !NextDecimal(p, &v)) {
        *stopped = true;
        *bad = true;
        return fresh;
    }
    if (v < lo || v > hi) {
        *bad = true;
        return fresh;
    }
    return uint8_t(v);
}

// One band row. The name is what stands before the first blank of the first
// seven characters (all seven when there is none); the numbers start one
// character after it.
void ParseBandRow(const char* line, AntennaBand* r, const char* path, int lineNo) {
    int n = 0;
    while (n < kNameLen && line[n] != '\0' && line[n] != ' ' && line[n] != '\t') ++n;
    *r = kFreshSettings;
    std::memcpy(r->BandName, line, size_t(n));
    r->BandName[n] = '\0';
    const char* p = line + n + (line[n] != '\0' ? 1 : 0);

    bool stopped = false, bad = false;
    // A limit that is missing stays 0, which makes the table reinitialise.
    if (!NextU32C(&p, &r->FreqMin) || !NextU32C(&p, &r->FreqMax)) {
        stopped = true;
        bad = true;
    }
    r->AmpOn = Setting(&p, &stopped, 0, 1, kFreshSettings.AmpOn, &bad);
    r->Antenna = Setting(&p, &stopped, 0, 3, kFreshSettings.Antenna, &bad);
    r->AtuBypass = Setting(&p, &stopped, 0, 1, kFreshSettings.AtuBypass, &bad);
    r->AttStep = Setting(&p, &stopped, 0, 3, kFreshSettings.AttStep, &bad);
    float power = 0.0f;
    if (stopped || !NextFloat(&p, &power) || !(power >= 0.0f)) {
        bad = true;
    } else if (power > kMaxDrivePower) {
        // The transceiver's tune power ends at 5 W: more asks for the most.
        ReportBadField(path, lineNo, "tune power above 5.0 W, 5.0 W used");
        r->DrivePower = kMaxDrivePower;
    } else {
        r->DrivePower = power;
    }
    if (bad) ReportBadField(path, lineNo, "band row incomplete or out of range, fresh values used");
}
}  // namespace

// Reads the band-table file of `bank` over *t, whose rows stand in for the
// rows the file does not give; *mode gets the interface of the header.
BandFileRead ReadBandTableFile(int bank, BandTable* t, int* mode) {
    *mode = 1;
    for (AntennaBand& r : t->rows) r.AmpOn = 0;
    char name[64];
    BandTableFileName(bank, name, sizeof name);
    const std::string path = RootPath(name);
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) {
        InitRows(t, 0);
        if (errno == ENOENT) return BandFileRead{false, false};
        // There is a file, only it cannot be read: keep it from being overwritten.
        LogError("can't read %s: %s", path.c_str(), std::strerror(errno));
        return BandFileRead{false, true};
    }

    BandFileRead result{true, false};
    char line[kLineSize];
    int rows = 0, lineNo = 0;
    LineRead got;
    while ((got = ReadTableLine(f, line, sizeof line)) != LineRead::End) {
        ++lineNo;
        if (line[0] == ';') continue;
        if (line[0] == '!') {
            if (std::strncmp(line + 1, "Gen", 3) == 0)
                *mode = 0;
            else if (std::strncmp(line + 1, "Vyn", 3) == 0)
                *mode = 1;
            else if (std::strncmp(line + 1, "817", 3) == 0)
                *mode = 2;
            continue;
        }
        if (got == LineRead::Ok && IsBlankLine(line)) continue;
        if (rows == kMaxTabAntenna) break;
        if (got == LineRead::Ok) {
            ParseBandRow(line, &t->rows[rows], name, lineNo);
        } else {
            // Still a row: dropped, the next save would lose its band. Its zero
            // limits bring the default names and limits back.
            ReportBadField(name, lineNo, "line too long or binary: band row damaged, fresh values used");
            t->rows[rows] = kFreshSettings;
        }
        ++rows;
    }
    if (std::ferror(f)) {
        result.partial = true;
        LogError("read error on %s", path.c_str());
    }
    std::fclose(f);

    t->count = rows;
    bool reinit = rows == 0;
    for (int i = 0; i < rows && !reinit; ++i) reinit = t->rows[i].FreqMin == 0 || t->rows[i].FreqMax == 0;
    if (reinit) {
        InitRows(t, 1);
        Trace("Error Reinit antenna\n");
    }
    return result;
}

namespace {
// The band-table file: the interface header, then one line per row.
bool WriteBandRows(std::FILE* out, const BandTable& t, int mode) {
    const char* header = mode == 1 ? "!Vyn\n" : mode == 2 ? "!817\n" : "!Gen\n";
    if (std::fputs(header, out) < 0) return false;
    for (int i = 0; i < t.count; ++i) {
        const AntennaBand& r = t.rows[i];
        if (std::fprintf(out, "%.7s %ld %ld %i %i %i %i %2.1f\n", r.BandName, long(r.FreqMin), long(r.FreqMax),
                         int(r.AmpOn), int(r.Antenna), int(r.AtuBypass), int(r.AttStep), double(r.DrivePower)) < 0)
            return false;
    }
    return true;
}

// The table in use as a whole; it then holds `bank`'s band table.
void PutTabAntenna(works* w, const BandTable& t, uint8_t partial, int bank) {
    std::lock_guard<std::recursive_mutex> lock(w->tableMut);
    std::memcpy(w->tabAntenna, t.rows, sizeof t.rows);
    w->NumTabAntenna = t.count;
    w->TabAntennaPartial = partial;
    w->TabAntennaBank = bank;
}
}  // namespace

void BandTableFileName(int bank, char* out, size_t size) {
    if (bank >= 1 && bank <= 19)
        std::snprintf(out, size, "/opt/set/antenna_b%d.txt", bank);
    else
        std::snprintf(out, size, "/opt/set/antenna.txt");
}

void GetTabAntenna(works* w, BandTable* out) {
    std::lock_guard<std::recursive_mutex> lock(w->tableMut);
    std::memcpy(out->rows, w->tabAntenna, sizeof out->rows);
    out->count = std::clamp(w->NumTabAntenna, 0, kMaxTabAntenna);
}

int GetNumTabAntenna(works* w) {
    std::lock_guard<std::recursive_mutex> lock(w->tableMut);
    return w->NumTabAntenna;
}

int FindBandRow(const BandTable& t, int32_t freq) {
    if (freq < 0) return -1;
    const uint32_t f = uint32_t(freq);
    for (int i = 0; i < t.count; ++i)
        if (t.rows[i].FreqMin <= f && f <= t.rows[i].FreqMax) return i;
    return -1;
}

void InitTabAntenna(works* w, int flag) {
    std::lock_guard<std::recursive_mutex> lock(w->tableMut);
    BandTable t;
    GetTabAntenna(w, &t);
    InitRows(&t, flag);
    std::memcpy(w->tabAntenna, t.rows, sizeof t.rows);
    w->NumTabAntenna = t.count;
}

int LoadTabConfig(works* w, int bank) {
    int mode = 1;
    // Read under the save lock, so that a save of the same file meanwhile
    // comes before the read or after the table is put.
    UnderSaveLock([&] {
        BandTable t;
        GetTabAntenna(w, &t);
        const BandFileRead got = ReadBandTableFile(bank, &t, &mode);
        PutTabAntenna(w, t, got.partial ? 1 : 0, bank);
        // A bank without a readable file keeps the band in force.
        if (got.opened) w->IdxBanda = -1;
        return true;
    });
    return mode;
}

void SaveTabConfigWith(works* w, int bank, const std::function<void(works*)>& change) {
    BandTable t;
    int mode = 1;
    bool otherBank = false;
    // Changed and copied under the save lock, so that a save that waited for
    // another never writes an older table over a newer one.
    auto take = [&] {
        std::lock_guard<std::recursive_mutex> lock(w->tableMut);
        if (w->TabAntennaBank != bank) {
            Trace("SaveTabConfig: the band table in use is not bank %d's, file kept\n", bank);
            LogError("the band table in use is not bank %d's, file kept", bank);
            otherBank = true;
            return false;
        }
        if (change) change(w);
        if (w->TabAntennaPartial) {
            Trace("SaveTabConfig: band table of bank %d was not read completely, file kept\n", bank);
            LogError("band table of bank %d was not read completely, file kept", bank);
            return false;
        }
        GetTabAntenna(w, &t);
        mode = w->ModeWorkIdx;
        return true;
    };
    char name[64];
    BandTableFileName(bank, name, sizeof name);
    SaveSettingsFile(name, take, [&](std::FILE* out) { return WriteBandRows(out, t, mode); });
    // What was asked of the bank did not reach its file: the bank changed first.
    if (otherBank) ReportSaveFailure(name);
}

void SaveTabConfig(works* w, int bank) { SaveTabConfigWith(w, bank, nullptr); }

bool CopyBandTable(works* w, int from, int to) {
    bool copied = false;
    UnderSaveLock([&] {
        // The table in use stands in for the rows the file does not give.
        BandTable t;
        GetTabAntenna(w, &t);
        int mode = 1;
        if (ReadBandTableFile(from, &t, &mode).partial) {
            LogError("band table of bank %d was not read completely, not copied", from);
            return false;
        }
        bool intoUse;
        {
            std::lock_guard<std::recursive_mutex> lock(w->tableMut);
            intoUse = w->TabAntennaBank == to;
        }
        if (intoUse) {
            PutTabAntenna(w, t, 0, to);
            SaveTabConfig(w, to);
            copied = true;
            return true;
        }
        // The copy works with the interface of the bank in use, not the one of its source.
        const int inUse = w->ModeWorkIdx;
        char name[64];
        BandTableFileName(to, name, sizeof name);
        copied = SaveSettingsFile(name, [&](std::FILE* out) { return WriteBandRows(out, t, inUse); });
        return copied;
    });
    return copied;
}
