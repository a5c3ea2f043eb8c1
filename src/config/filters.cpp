#include "config/filters.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "config/line_reader.h"
#include "config/save.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/works.h"
#include "tuner/following.h"

namespace {
constexpr const char* kFilterPath = "/opt/set/filter.txt";
constexpr int kLineSize = 512;

constexpr char kHeader[] =
    ";Fstart(hz)\tFstop         enabled   : 1= abilitata, l'ordine delle righe corrisponde al filtro "
    "di attivazione   j23 ultimo by pass (0 ,54000000)  verso esterno\n";
static_assert(sizeof kHeader - 1 == 160, "the header line of filter.txt is 160 characters");

void ReportBadRow(int lineNo, int row) {
    Trace("Filter %i: not a valid row (line %d), filter disabled\n", row, lineNo);
    LogError("%s line %d: not a valid filter row, filter %d disabled", kFilterPath, lineNo, row + 1);
}
}  // namespace

bool ParseFilterRow(const char* line, FiltroRow* row, long* flag) {
    const char* p = line;
    *row = FiltroRow{};
    *flag = 0;
    if (!NextU32C(&p, &row->Fstart) || !NextU32C(&p, &row->Fstop) || !NextDecimal(&p, flag)) return false;
    if (*flag < 0 || *flag > 255) return false;
    row->enabled = uint8_t(*flag);
    return true;
}

namespace {
// One line of filter.txt as a row. A blank line is a row that gives
// nothing: disabled, zero range. A row that cannot be used is disabled and
// keeps the frequencies read before the fault; *fileFlag gets a flag that
// does not fit `enabled`, to be written back as it was.
FiltroRow ReadFilterRow(const char* line, LineRead got, int lineNo, int row, long* fileFlag) {
    FiltroRow r{};
    long flag = 0;
    *fileFlag = 0;
    const bool blank = got == LineRead::Ok && IsBlankLine(line);
    if (!blank && (got != LineRead::Ok || !ParseFilterRow(line, &r, &flag))) {
        ReportBadRow(lineNo, row);
        r.enabled = 0;
        if (flag < 0 || flag > 255) *fileFlag = flag;
        return r;
    }
    Trace("Filter %i %ld,%ld,%x\n", row, long(r.Fstart), long(r.Fstop), unsigned(r.enabled));
    return r;
}
}  // namespace

void LoadTabFiltri(works* w) {
    // Rows the file does not give stay disabled with zero ranges.
    FiltroRow fresh[kNumFiltri]{};
    long fileFlag[kNumFiltri]{};
    uint8_t partial = 0;
    const std::string path = RootPath(kFilterPath);
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) {
        Trace("Filter File not FOUND!!\n");
        if (errno != ENOENT) {
            // There is a file, only it cannot be read: keep it from being overwritten.
            partial = 1;
            LogError("can't read %s: %s", path.c_str(), std::strerror(errno));
        }
    } else {
        // Every line but a comment is a row, and row i drives filter i: a row
        // that cannot be used still holds its place.
        char line[kLineSize];
        int row = 0, lineNo = 0;
        LineRead got;
        while (row < kNumFiltri && (got = ReadTableLine(f, line, sizeof line)) != LineRead::End) {
            ++lineNo;
            if (line[0] == ';') continue;
            fresh[row] = ReadFilterRow(line, got, lineNo, row, &fileFlag[row]);
            ++row;
        }
        if (std::ferror(f)) {
            partial = 1;
            LogError("read error on %s", path.c_str());
        }
        std::fclose(f);
    }
    std::lock_guard<std::recursive_mutex> lock(w->tableMut);
    std::memcpy(w->tabFiltri, fresh, sizeof fresh);
    std::memcpy(w->FiltriFileFlag, fileFlag, sizeof fileFlag);
    w->FiltriPartial = partial;
}

void GetTabFiltri(works* w, FiltroRow out[kNumFiltri]) {
    std::lock_guard<std::recursive_mutex> lock(w->tableMut);
    std::memcpy(out, w->tabFiltri, sizeof w->tabFiltri);
}

void SaveTabFiltri(works* w) {
    Trace("SaveTabFiltri \n");
    FiltroRow rows[kNumFiltri];
    long flags[kNumFiltri];
    // Copied under the save lock, so that a save that waited for another
    // never writes an older table over a newer one.
    auto take = [&] {
        std::lock_guard<std::recursive_mutex> lock(w->tableMut);
        if (w->FiltriPartial) {
            Trace("SaveTabFiltri: filter.txt was not read completely, file kept\n");
            LogError("%s was not read completely, file kept", kFilterPath);
            return false;
        }
        for (int i = 0; i < kNumFiltri; ++i) {
            rows[i] = w->tabFiltri[i];
            flags[i] = w->FiltriFileFlag[i] != 0 ? w->FiltriFileFlag[i] : long(rows[i].enabled);
        }
        return true;
    };
    SaveSettingsFile(kFilterPath, take, [&](std::FILE* out) {
        if (std::fputs(kHeader, out) < 0) return false;
        for (int i = 0; i < kNumFiltri; ++i)
            if (std::fprintf(out, "%ld\t\t%ld\t\t%li \n", long(rows[i].Fstart), long(rows[i].Fstop), flags[i]) < 0)
                return false;
        return true;
    });
}

void EnDisFilter(works* w, int value) {
    const int row = w->FilterRow;
    if (row < 0 || row >= kNumFiltri) {
        LogError("EnDisFilter: no filter row %d", row);
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(w->tableMut);
        w->tabFiltri[row].enabled = value != 0 ? 1 : 0;
        w->FiltriFileFlag[row] = 0;
    }
    // A refused filter command is sent by the display loop's next band evaluation.
    if (!SetFilterFromfreq(w)) w->IdxBanda = -1;
    SaveTabFiltri(w);
}
