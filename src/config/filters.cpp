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

void LoadTabFiltri(works* w) {
    // Rows the file does not give stay disabled with zero ranges.
    FiltroRow fresh[kNumFiltri]{};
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
        char line[kLineSize];
        int row = 0, lineNo = 0;
        LineRead got;
        while (row < kNumFiltri && (got = ReadTableLine(f, line, sizeof line)) != LineRead::End) {
            ++lineNo;
            if (line[0] == ';') continue;
            if (got == LineRead::Ok && IsBlankLine(line)) continue;
            // A row that cannot be used still holds its position, so the
            // rows after it stay on their own filters.
            long flag = 0;
            FiltroRow r{};
            if (got != LineRead::Ok || !ParseFilterRow(line, &r, &flag)) {
                ReportBadRow(lineNo, row);
            } else {
                fresh[row] = r;
                Trace("Filter %i %ld,%ld,%x\n", row, long(r.Fstart), long(r.Fstop), unsigned(r.enabled));
            }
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
    w->FiltriPartial = partial;
}

void GetTabFiltri(works* w, FiltroRow out[kNumFiltri]) {
    std::lock_guard<std::recursive_mutex> lock(w->tableMut);
    std::memcpy(out, w->tabFiltri, sizeof w->tabFiltri);
}

void SaveTabFiltri(works* w) {
    Trace("SaveTabFiltri \n");
    FiltroRow rows[kNumFiltri];
    {
        std::lock_guard<std::recursive_mutex> lock(w->tableMut);
        if (w->FiltriPartial) {
            Trace("SaveTabFiltri: filter.txt was not read completely, file kept\n");
            LogError("%s was not read completely, file kept", kFilterPath);
            return;
        }
        std::memcpy(rows, w->tabFiltri, sizeof rows);
    }
    SaveSettingsFile(kFilterPath, [&rows](std::FILE* out) {
        if (std::fputs(kHeader, out) < 0) return false;
        for (const FiltroRow& r : rows)
            if (std::fprintf(out, "%ld\t\t%ld\t\t%i \n", long(r.Fstart), long(r.Fstop), int(r.enabled)) < 0)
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
    }
    SetFilterFromfreq(w);
    SaveTabFiltri(w);
}
