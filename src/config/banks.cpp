#include "config/banks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "amp/commands.h"
#include "amp/ring.h"
#include "config/bank_select.h"
#include "config/banks_file.h"
#include "config/line_reader.h"
#include "config/save.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/works.h"
#include "tuner/memory.h"

namespace {
// Keeps a stray number from reaching BandTableFileName, which maps everything outside 1..19 to
// bank 0: deleting bank 25 would otherwise remove antenna.txt.
bool ValidBank(int bank) { return bank >= 0 && bank < kMaxBanks; }

// MAXbank as a usable count of banks.
int BankCount(works* w) { return std::clamp(int(w->MAXbank), 1, kMaxBanks); }
}  // namespace

void LoadBankTables(works* w, int bank) {
    // One step under the save lock: a store, a copy or another bank change
    // meanwhile comes before or after it, never between its tables.
    UnderSaveLock([&] {
        w->ModeWorkIdx = LoadTabConfig(w, bank);
        for (int antenna = 0; antenna < 3; ++antenna) LoadTabAtu(w, bank, antenna);
        return true;
    });
}

void LoadAllBankTable(works* w, int bank) {
    LoadBankTables(w, bank);
    SetModeWorkIDX(w);
}

void SaveToBank(works* w, int bank, int antennaIdx) {
    // The row is changed in the step that copies the table for the save.
    SaveTabConfigWith(w, bank, [antennaIdx](works* rec) {
        BandTable t;
        GetTabAntenna(rec, &t);
        const int row = FindBandRow(t, rec->Frequenza);
        if (row < 0) return;
        AntennaBand& r = rec->tabAntenna[row];
        if (antennaIdx >= 0 && antennaIdx <= 2) r.Antenna = uint8_t(antennaIdx + 1);
        r.AtuBypass = rec->ByPassATU;
        r.AttStep = rec->Attenuator;
        r.AmpOn = rec->AttenuatorLbl <= 3 ? 1 : 0;
    });
}

void SaveToBankDebug(works* w, int bank) {
    SaveTabConfigWith(w, bank, [](works* rec) {
        for (AntennaBand& r : rec->tabAntenna) {
            r.Antenna = 1;
            r.AtuBypass = 1;
            r.AttStep = 0;
            r.AmpOn = 1;
        }
    });
    if (w->Attenuator != 0) {
        w->Attenuator = 0;
        IncPNTIn_CMDLinear(CMD_AT, w);
    }
    if (w->AntennaIdx != 0) {
        w->AntennaIdx = 0;
        IncPNTIn_CMDLinear(CMD_SA, w);
    }
    IncPNTIn_CMDLinear(CMD_MT_SET, w);
    Trace("---------------OK SAVE BANK DEBUG!!!\n");
}

void DeleteFileConf(works* w, int bank, int kind) {
    (void)w;
    if (!ValidBank(bank) || kind < 0 || kind >= kBankFileKinds) {
        LogError("DeleteFileConf: no file of bank %d kind %d", bank, kind);
        return;
    }
    char name[64];
    if (kind == kBankFileBandTable)
        BandTableFileName(bank, name, sizeof name);
    else
        AtuFileName(bank, kind, name, sizeof name);
    if (!DeleteSettingsFile(name)) LogError("can't delete file bank %d", bank);
}

void DeleteBankFiles(works* w, int bank) {
    for (int kind = 0; kind < kBankFileKinds; ++kind) DeleteFileConf(w, bank, kind);
}

void CopyBank(works* w, int from, int to) {
    if (!ValidBank(from) || !ValidBank(to)) {
        LogError("CopyBank: no bank %d or %d", from, to);
        return;
    }
    // Copied through tables of their own, each file in one step under the
    // save lock: the tables in use hold their bank throughout, so a tuning
    // stored meanwhile goes to its own file and recall never reads another
    // bank. A copy onto the bank in use is brought into use.
    for (int antenna = 0; antenna < 3; ++antenna) CopyTabAtu(w, from, to, antenna);
    CopyBandTable(w, from, to);
    w->IdxBanda = -1;
}

void ResetBankFiles(works* w, int sel) {
    const int count = BankCount(w);
    auto selected = [&](int bank) { return bank >= 0 && bank < count && (sel == count || bank == sel); };
    // The bank in use is deleted and loaded again in one step under the save
    // lock, so that a tuning stored meanwhile cannot bring back a file just
    // deleted; the others are deleted one file at a time.
    bool skipped[kMaxBanks] = {};
    for (int bank = 0; bank < count; ++bank) {
        if (!selected(bank)) continue;
        if (bank == w->NumBanco)
            skipped[bank] = true;
        else
            DeleteBankFiles(w, bank);
    }
    UnderSaveLock([&] {
        const int inUse = w->NumBanco;
        for (int bank = 0; bank < count; ++bank)
            if (skipped[bank] || (bank == inUse && selected(bank))) DeleteBankFiles(w, bank);
        LoadBankTables(w, inUse);
        w->IdxBanda = -1;
        return true;
    });
    SetModeWorkIDX(w);
}

void DeleteAllBankFiles(works* w) {
    for (int bank = 0; bank < kMaxBanks; ++bank) DeleteBankFiles(w, bank);
}

void LoadNameKARVEL(works* w) {
    char last[sizeof w->NomeKarvel] = "";
    if (std::FILE* f = std::fopen(RootPath("/opt/set/name.txt").c_str(), "r")) {
        // An over-long line keeps its beginning; the line end is not part of the name.
        char line[sizeof w->NomeKarvel];
        while (ReadTableLine(f, line, sizeof line) != LineRead::End) std::memcpy(last, line, sizeof last);
        std::fclose(f);
        Trace("************ NOME: %s\n", last);
    }
    std::lock_guard<std::recursive_mutex> lock(w->tableMut);
    // A missing or empty file clears the name; reading into a local first keeps file access
    // outside tableMut.
    std::memcpy(w->NomeKarvel, last, sizeof last);
}
