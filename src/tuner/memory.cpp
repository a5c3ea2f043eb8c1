#include "tuner/memory.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "config/save.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/works.h"
#include "tuner/tuneword.h"

namespace {
// Pairs of segment start and step (Hz); the last pair, with step -1, ends the table.
struct AtuStep {
    int32_t start;
    int32_t step;
};
constexpr AtuStep tabAtuStep[] = {
    {0, 2000},         {1800000, 2000},   {2000000, 4000},   {3500000, 4000},   {4000000, 5000},   {5330000, 5000},
    {5400000, 5000},   {7000000, 5000},   {7300000, 5000},   {10100000, 10000}, {10150000, 10000}, {14000000, 10000},
    {14350000, 10000}, {18000000, 10000}, {18170000, 10000}, {21000000, 20000}, {21500000, 25000}, {24850000, 25000},
    {25000000, 25000}, {28000000, 25000}, {29700000, 50000}, {50000000, 50000}, {54000000, -1},
};
constexpr int kAtuSegments = int(sizeof tabAtuStep / sizeof tabAtuStep[0]) - 1;
static_assert(kAtuSegments == 22, "22 segments and the end marker");

// The division must come out even so that the last slot meets the next start: 7.0 to 7.3 MHz in
// 5000 Hz steps is 300000 / 5000 = 60 slots.
constexpr int SegmentSlots(int s) { return (tabAtuStep[s + 1].start - tabAtuStep[s].start) / tabAtuStep[s].step; }

constexpr int TotalSlots() {
    int n = 0;
    for (int s = 0; s < kAtuSegments; ++s) n += SegmentSlots(s);
    return n;
}
static_assert(TotalSlots() == 4649, "the segments cover 0..54 MHz in 4649 slots");
static_assert(TotalSlots() < kAtuSlots, "every slot below 54 MHz fits the tables");

// Files and tables: antenna indices 0 and 1 are antennas 1 and 2, any other is antenna 3.
int AtuTable(int antenna) { return antenna == 0 || antenna == 1 ? antenna : 2; }

bool SlotInRange(int idx) { return idx >= 0 && idx < kAtuSlots; }

constexpr int kAtuLineMax = 512;
constexpr int kAtuMaxLines = 5000;
constexpr long kAtuMaxValue = 511;

// Reads one line of at most kAtuLineMax - 1 bytes into buf (newline removed).
// Returns -1 at end of file, otherwise the length; *tooLong is set when the
// line was longer (its rest is consumed and dropped).
int ReadAtuLine(std::FILE* f, char* buf, bool* tooLong) {
    int n = 0, c;
    *tooLong = false;
    while ((c = std::getc(f)) != EOF && c != '\n') {
        if (n < kAtuLineMax - 1)
            buf[n++] = char(c);
        else
            *tooLong = true;
    }
    // A last line without a newline is still returned; the next call then reports the end. An
    // empty line gives 0, not -1.
    if (c == EOF && n == 0 && !*tooLong) return -1;
    buf[n] = 0;
    return n;
}

// Parses exactly six decimal integers separated by blanks; false on anything else.
bool ParseAtuFields(const char* s, int len, long out[6]) {
    if (int(std::strlen(s)) != len) return false;  // a NUL byte inside the line
    const char* p = s;
    for (int i = 0; i < 6; ++i) {
        while (*p == ' ' || *p == '\t') ++p;
        if (!(*p == '-' || *p == '+' || (*p >= '0' && *p <= '9'))) return false;
        char* end = nullptr;
        out[i] = std::strtol(p, &end, 10);
        // end == p catches a lone sign, and the check of the next character refuses 12.5 or 40x,
        // where strtol stops part way.
        if (end == p || (*end != 0 && *end != ' ' && *end != '\t')) return false;
        p = end;
    }
    while (*p == ' ' || *p == '\t') ++p;
    return *p == 0;
}

void ReportBadLine(const char* path, int lineNo, const char* why) {
    Trace("LoadTabAtu %s line %d: %s\n", path, lineNo, why);
    LogError("LoadTabAtu %s line %d: %s", path, lineNo, why);
}
}  // namespace

int AtuIdxSearch(int32_t f, int32_t* segStart, int32_t* segEnd, int* firstSlot, int* nextSlot) {
    if (f < 0) {
        // No slot holds a negative frequency; an empty segment keeps searches empty.
        if (segStart) *segStart = 0;
        if (segEnd) *segEnd = 0;
        if (firstSlot) *firstSlot = 0;
        if (nextSlot) *nextSlot = 0;
        return -1;
    }
    int first = 0, s = 0;
    // When no segment matches, s ends at the last one, so frequencies from 50 MHz up are counted
    // there, with first already past all earlier segments.
    for (; s < kAtuSegments - 1; ++s) {
        if (f >= tabAtuStep[s].start && f < tabAtuStep[s + 1].start) break;
        first += SegmentSlots(s);
    }
    const int64_t start = tabAtuStep[s].start, step = tabAtuStep[s].step;
    // Half a step is added to round to the nearest slot: for 7012600 Hz first is 2100 and (12600 +
    // 2500) / 5000 = 3, giving 2103. Close to a segment's end the result can be the next segment's
    // first slot: 1999500 Hz gives 900 + 200500 / 2000 = 1000, equal to *nextSlot.
    int64_t idx = first + (int64_t(f) - start + step / 2) / step;
    // Can hold in the last segment alone: 54000000 Hz gives 4649, 54000001 Hz gives 4650.
    if (f > tabAtuStep[s + 1].start) idx += 1;
    if (segStart) *segStart = tabAtuStep[s].start;
    if (segEnd) *segEnd = tabAtuStep[s + 1].start;
    if (firstSlot) *firstSlot = first;
    if (nextSlot) *nextSlot = first + SegmentSlots(s);
    return int(idx);
}

int32_t AtuFreqfromIdx(int idx) {
    if (idx < 0) return 0;
    int first = 0, s = 0;
    for (; s < kAtuSegments - 1; ++s) {
        if (idx < first + SegmentSlots(s)) break;
        first += SegmentSlots(s);
    }
    return int32_t(tabAtuStep[s].start + int64_t(idx - first) * tabAtuStep[s].step);
}

void SaveTuneValsuTabRam(works* w, TuneSlot rec, int idx, int antenna) {
    if (!SlotInRange(idx)) return;
    std::lock_guard<std::mutex> lock(w->atuMut);
    w->TabAtu[AtuTable(antenna)][idx] = rec;
}

TuneSlot LoadTuneValFromTabRam(works* w, int idx, int antenna) {
    TuneSlot rec{};
    if (!SlotInRange(idx)) return rec;
    {
        std::lock_guard<std::mutex> lock(w->atuMut);
        rec = w->TabAtu[AtuTable(antenna)][idx];
    }
    // Changes the returned copy alone; the table keeps the 3, and SaveTabAtu writes it to the file
    // unchanged.
    if (rec.mode == 3) rec.mode = 1;
    return rec;
}

int SearchBestTune(works* w, int idx, int from, int to, int antenna) {
    if (from < 0) from = 0;
    if (to > kAtuSlots) to = kAtuSlots;
    int best = -1;
    // The width of the range exceeds the distance between any two slots in it, so for an idx
    // inside the range the first valid slot found is accepted.
    long bestDist = long(to) - from;
    std::lock_guard<std::mutex> lock(w->atuMut);
    const TuneSlot* tab = w->TabAtu[AtuTable(antenna)];
    for (int i = from; i < to; ++i) {
        if (tab[i].valid != 1) continue;
        long d = std::labs(long(i) - idx);
        if (d < bestDist) {
            bestDist = d;
            best = i;
        }
    }
    return best;
}

int EsisteTuneValInTabRam(works* w, int idx, int from, int to, int antenna) {
    // Must come before the lock below, because LoadTuneValFromTabRam takes atuMut itself and a
    // std::mutex can't be locked twice by one thread. Slot idx is tested apart since rounding can
    // place it at `to`, outside the scanned range.
    if (LoadTuneValFromTabRam(w, idx, antenna).valid == 1) return 0;
    if (from < 0) from = 0;
    if (to > kAtuSlots) to = kAtuSlots;
    std::lock_guard<std::mutex> lock(w->atuMut);
    const TuneSlot* tab = w->TabAtu[AtuTable(antenna)];
    for (int i = from; i < to; ++i)
        if (tab[i].valid == 1) return 0;
    return 1;
}

void LoadTuneFromMEM(works* w, int antenna) {
    const int32_t f = w->Frequenza;
    int first = 0, next = 0;
    const int i = AtuIdxSearch(f, nullptr, nullptr, &first, &next);
    int slot = i;
    TuneSlot rec = LoadTuneValFromTabRam(w, i, antenna);
    if (rec.valid != 1) {
        slot = SearchBestTune(w, i, first, next, antenna);
        if (slot >= 0) rec = LoadTuneValFromTabRam(w, slot, antenna);
    }
    const uint32_t word = w->TuneVal;
    w->ValC = DecodeCapacitaFromTuneval(word);
    w->ValL = DecodeInduttanzaFromTuneval(word);
    w->ModoTune = uint8_t(DecodeModoFromTuneval(word));
    // Covers an empty segment, and also a slot emptied by a table swap between the search and the
    // read, as atuMut is released in between.
    if (rec.valid != 1) return;
    if (rec.C == w->ValC && rec.L == w->ValL && rec.mode == w->ModoTune) return;
    SetC(w, rec.C);
    SetI(w, rec.L);
    SetMode(w, rec.mode);
    ReadTnePar(w);
    Trace(">>>>>>>>>>>>>>> MEMTUNE: load a Tune for %ld idx:%d -> C %d I %d!!\n", long(f), slot, int(rec.C),
          int(rec.L));
}

namespace {
// The present tuner setting as the record of Frequenza's slot; false when
// that frequency has no slot.
bool PresentTune(works* w, int* idx, TuneSlot* rec) {
    const int32_t f = w->Frequenza;
    const int i = AtuIdxSearch(f, nullptr, nullptr, nullptr, nullptr);
    Trace("--------------> Save Tune To File idx %d (idx:%d)\n", int(f), i);
    const uint32_t word = w->TuneVal;
    *rec = TuneSlot{};
    rec->valid = 1;
    rec->mode = uint8_t(DecodeModoFromTuneval(word));
    rec->L = uint16_t(DecodeInduttanzaFromTuneval(word));
    rec->C = uint16_t(DecodeCapacitaFromTuneval(word));
    Trace("-------------- Save TuneVal C:%i, L:%i, M:%c\n", int(rec->C), int(rec->L), '0' + rec->mode);
    // A negative frequency gives -1 and one far above 54 MHz an index past the table. *idx stays
    // unset then, so callers must test the result before using it.
    if (!SlotInRange(i)) {
        Trace("InsertTuneToMem: %ld Hz has no memory slot, tune not stored\n", long(f));
        return false;
    }
    *idx = i;
    return true;
}

}  // namespace

void InsertTuneToMem(works* w, int bank, int antenna) { StoreTuneInBank(w, bank, antenna); }

void AtuFileName(int bank, int antenna, char* out, size_t size) {
    const int ant = AtuTable(antenna) + 1;
    // Bank 0 and any number outside 1 to 19 share the name without a suffix. Bank 3 with antenna
    // index 1 gives /opt/set/atu_ant2_b3.txt.
    if (bank >= 1 && bank <= 19)
        std::snprintf(out, size, "/opt/set/atu_ant%d_b%d.txt", ant, bank);
    else
        std::snprintf(out, size, "/opt/set/atu_ant%d.txt", ant);
}

namespace {
// One antenna's tune memory as a file holds it, apart from the tables in use.
struct AtuFile {
    TuneSlot slots[kAtuSlots]{};
    uint8_t read = kAtuReadWhole;
    int rejected = 0;
};

// Reads the memory file of a bank and antenna into *out.
void ReadAtuFile(int bank, int antenna, AtuFile* out) {
    char name[64];
    AtuFileName(bank, antenna, name, sizeof name);
    const std::string path = RootPath(name);

    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f && errno != ENOENT) {
        // The file is there but unreadable: keep it from being overwritten
        // with an empty table.
        out->read = kAtuUnreadable;
        LogError("LoadTabAtu can't read %s: %s", path.c_str(), std::strerror(errno));
    }
    if (!f) return;
    char line[kAtuLineMax];
    bool tooLong = false;
    int len, lineNo = 0, dataLines = 0;
    while ((len = ReadAtuLine(f, line, &tooLong)) >= 0) {
        ++lineNo;
        if (len > 0 && line[len - 1] == '\r') line[--len] = 0;
        if (line[0] == ';') continue;
        if (len == 0 && !tooLong) continue;
        if (dataLines >= kAtuMaxLines) {
            out->read = kAtuOverfull;
            ReportBadLine(path.c_str(), lineNo, "more lines than slots, rest not read (kept as .bak at the next save)");
            break;
        }
        ++dataLines;
        long v[6];
        if (tooLong) {
            ++out->rejected;
            ReportBadLine(path.c_str(), lineNo, "line too long");
            continue;
        }
        if (!ParseAtuFields(line, len, v)) {
            ++out->rejected;
            ReportBadLine(path.c_str(), lineNo, "not six numbers");
            continue;
        }
        if (v[0] < 0 || v[0] >= kAtuSlots) {
            ++out->rejected;
            Trace("LoadTabAtu Errore idx\n");
            std::printf("LoadTabAtu Errore idx");
            std::fflush(stdout);
            continue;
        }
        if (v[2] < 0 || v[2] > 1 || v[3] < 0 || v[3] > 3 || v[4] < 0 || v[4] > kAtuMaxValue || v[5] < 0 ||
            v[5] > kAtuMaxValue) {
            ++out->rejected;
            ReportBadLine(path.c_str(), lineNo, "value out of range");
            continue;
        }
        out->slots[v[0]] = TuneSlot{uint8_t(v[2]), uint8_t(v[3]), uint16_t(v[4]), uint16_t(v[5])};
    }
    if (std::ferror(f)) {
        out->read = kAtuUnreadable;
        LogError("LoadTabAtu read error on %s", path.c_str());
    }
    std::fclose(f);
}

// Replaces the antenna's table in use as a whole; it then holds `bank`'s memory.
void PutTabAtu(works* w, int bank, int antenna, const AtuFile& file) {
    const int t = AtuTable(antenna);
    std::lock_guard<std::mutex> lock(w->atuMut);
    std::memcpy(w->TabAtu[t], file.slots, sizeof file.slots);
    w->TabAtuPartial[t] = file.read;
    w->TabAtuBank[t] = bank;
}

// Whether the antenna's table in use holds `bank`'s memory.
bool HoldsBank(works* w, int bank, int antenna) {
    std::lock_guard<std::mutex> lock(w->atuMut);
    return w->TabAtuBank[AtuTable(antenna)] == bank;
}

// Writes the valid slots in index order, one line each.
bool WriteAtuSlots(std::FILE* out, const TuneSlot* slots) {
    for (int i = 0; i < kAtuSlots; ++i) {
        const TuneSlot& r = slots[i];
        if (r.valid != 1) continue;
        if (std::fprintf(out, "%i %ld %i %i %i %i\n", i, long(AtuFreqfromIdx(i)), int(r.valid), int(r.mode), int(r.L),
                         int(r.C)) < 0)
            return false;
    }
    return true;
}

// Copies the memory file `name` whole to `name`.bak, before a save replaces
// a file whose lines were not all read. Runs under the save lock.
bool KeepAside(const char* name) {
    const std::string from = RootPath(name);
    std::FILE* in = std::fopen(from.c_str(), "r");
    if (!in) return errno == ENOENT;  // gone meanwhile: nothing is lost by writing
    const bool ok = SaveSettingsFile(std::string(name) + ".bak", [in](std::FILE* out) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, in)) > 0)
            if (std::fwrite(buf, 1, n, out) != n) return false;
        return std::ferror(in) == 0;
    });
    std::fclose(in);
    if (ok)
        LogInfo("%s had more lines than slots: kept whole as %s.bak", name, name);
    else
        LogError("%s not kept aside: it is not replaced", name);
    return ok;
}

// Writes a tune memory that is not the one in use as the file of bank/antenna.
int SaveAtuFile(int bank, int antenna, const AtuFile& file) {
    Trace("SaveTabAtu Bank%i , antenna %i\n", bank, antenna);
    char name[64];
    AtuFileName(bank, antenna, name, sizeof name);
    auto take = [&] { return file.read != kAtuOverfull || KeepAside(name); };
    return SaveSettingsFile(name, take, [&](std::FILE* out) { return WriteAtuSlots(out, file.slots); }) ? 1 : 0;
}

// What became of a save of a table in use.
enum class InUse { Saved, NotSaved, OtherBank };

// Writes the antenna's table in use as the file of `bank`, with `store` put
// into slot `idx` first when one is given: the change and the copy are one
// step under the save lock, so saves reach the file in the order of their
// copies. A table that holds another bank's memory is neither changed nor written.
InUse SaveInUse(works* w, int bank, int antenna, const TuneSlot* store, int idx) {
    const int t = AtuTable(antenna);
    Trace("SaveTabAtu Bank%i , antenna %i\n", bank, antenna);
    auto copy = std::make_unique<AtuFile>();
    char name[64];
    AtuFileName(bank, antenna, name, sizeof name);
    bool otherBank = false;
    auto take = [&] {
        uint8_t read;
        {
            std::lock_guard<std::mutex> lock(w->atuMut);
            if (w->TabAtuBank[t] != bank) {
                otherBank = true;
                return false;
            }
            if (store) w->TabAtu[t][idx] = *store;
            read = w->TabAtuPartial[t];
            if (read == kAtuUnreadable) {
                Trace("SaveTabAtu: table of antenna %d was not read completely, file kept\n", t + 1);
                LogError("SaveTabAtu: table of antenna %d was not read completely, file kept", t + 1);
                return false;
            }
            std::memcpy(copy->slots, w->TabAtu[t], sizeof copy->slots);
            // Marked now, so that a save meanwhile does not keep it aside again.
            w->TabAtuPartial[t] = kAtuReadWhole;
        }
        if (read != kAtuOverfull || KeepAside(name)) return true;
        std::lock_guard<std::mutex> lock(w->atuMut);
        w->TabAtuPartial[t] = kAtuOverfull;
        return false;
    };
    const bool ok = SaveSettingsFile(name, take, [&](std::FILE* out) { return WriteAtuSlots(out, copy->slots); });
    if (otherBank) return InUse::OtherBank;
    return ok ? InUse::Saved : InUse::NotSaved;
}

// Stores `rec` in slot `idx` of a bank whose memory is not in use, straight
// into its file; a file that could not be read is not written over.
int StoreInFile(int bank, int antenna, const TuneSlot& rec, int idx) {
    auto file = std::make_unique<AtuFile>();
    ReadAtuFile(bank, antenna, file.get());
    if (file->read == kAtuUnreadable) {
        LogError("tune memory of bank %d antenna %d was not read completely, tune not stored", bank,
                 AtuTable(antenna) + 1);
        return 0;
    }
    file->slots[idx] = rec;
    return SaveAtuFile(bank, antenna, *file);
}
}  // namespace

int LoadTabAtu(works* w, int bank, int antenna) {
    // Parsed apart first: readers see the old table or the new one, never a
    // half-read file. Read under the save lock, so that a store meanwhile
    // reaches the file before it is read, or the table after it is put.
    auto file = std::make_unique<AtuFile>();
    UnderSaveLock([&] {
        ReadAtuFile(bank, antenna, file.get());
        PutTabAtu(w, bank, antenna, *file);
        return true;
    });
    return file->rejected;
}

int SaveTabAtu(works* w, int bank, int antenna) {
    const InUse r = SaveInUse(w, bank, antenna, nullptr, 0);
    if (r == InUse::OtherBank)
        LogError("SaveTabAtu: the memory of antenna %d in use is not bank %d's, file kept", AtuTable(antenna) + 1,
                 bank);
    return r == InUse::Saved ? 1 : 0;
}

int CopyTabAtu(works* w, int from, int to, int antenna) {
    int copied = 0;
    UnderSaveLock([&] {
        auto file = std::make_unique<AtuFile>();
        ReadAtuFile(from, antenna, file.get());
        if (file->read == kAtuUnreadable) {
            Trace("CopyTabAtu: tune memory of bank %d antenna %d was not read completely, not copied\n", from,
                  AtuTable(antenna) + 1);
            LogError("tune memory of bank %d antenna %d was not read completely, not copied", from,
                     AtuTable(antenna) + 1);
            return false;
        }
        // The copy replaces the memory of `to` as asked; the source file stays as it is.
        file->read = kAtuReadWhole;
        if (!HoldsBank(w, to, antenna)) {
            copied = SaveAtuFile(to, antenna, *file);
        } else {
            PutTabAtu(w, to, antenna, *file);
            copied = SaveTabAtu(w, to, antenna);
        }
        return copied == 1;
    });
    return copied;
}

int StoreTuneInBank(works* w, int bank, int antenna) {
    int i;
    TuneSlot rec;
    if (!PresentTune(w, &i, &rec)) return 0;
    int stored = 0;
    // The choice between the table in use and the file, and the write, are
    // one step under the save lock: a bank change comes before or after it.
    UnderSaveLock([&] {
        const InUse r = SaveInUse(w, bank, antenna, &rec, i);
        stored = r == InUse::Saved ? 1 : r == InUse::OtherBank ? StoreInFile(bank, antenna, rec, i) : 0;
        return stored == 1;
    });
    return stored;
}
