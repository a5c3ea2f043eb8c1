// Keys of the memory pages: the band table of the bank, one row under edit,
// and the bank copy and reset screens.

#include <cstdint>

#include "config/bank_select.h"
#include "config/banks.h"
#include "core/works.h"
#include "ui/editing.h"
#include "ui/keys_states.h"
#include "ui/screens.h"

namespace {
constexpr int kEditColumns = 5;

void StepRow(works* w, int delta) {
    const int count = GetNumTabAntenna(w);
    // An empty table has no row to select, so the cursor rests on 0.
    if (count < 1) {
        w->AntRow = 0;
        return;
    }
    int row = w->AntRow + delta;
    // Wraps at both ends: of 4 rows, up from 0 gives 3 and down from 3 gives 0. A row left beyond
    // the end of a shorter table comes back the same way: up from 9 gives 3.
    if (row < 0 || row >= count) row = delta < 0 ? count - 1 : 0;
    w->AntRow = row;
}

void StepColumn(works* w, int delta) {
    // Columns run 0 to 4: left of 0 is 4, right of 4 is 0.
    int col = w->AntCol + delta;
    if (col < 0) col = kEditColumns - 1;
    if (col >= kEditColumns) col = 0;
    w->AntCol = col;
}

void LeaveMemoryTable(works* w) {
    // While this flag is set, MemKey on the operating screen closes the table instead of changing
    // bank, so it must go before the return to Main.
    w->ViewFlags &= uint8_t(~kViewMemoryTable);
    SetWorkImg(w);
    w->MenuState = kStateMain;
}

void OpenCopyBank(works* w) {
    w->CopyFrom = int(w->NumBanco);
    // The destination is kept from the last copy while it still names a bank.
    if (w->CopyTo < 0 || w->CopyTo >= BankCount(w)) w->CopyTo = 0;
    w->MenuState = kStateCopyBank;
}
}  // namespace

int KeysMemoryTable(works* w, const KeyEvent& e) {
    switch (e.key) {
    case 1:
        LeaveMemoryTable(w);
        break;
    case 2:
        ChangeInterfaceBanco(w);
        LblMenuAntenna(w);
        break;
    case 3:
        StepRow(w, -1);
        break;
    case 4:
        StepRow(w, 1);
        break;
    case 5:
        w->MenuState = kStateMemoryUtil;
        break;
    case 6:
        // Editing starts at the first column; on leaving, KeysMemoryEdit puts -1 here, which is no
        // column.
        w->AntCol = 0;
        w->MenuState = kStateMemoryEdit;
        break;
    default:
        break;
    }
    return 0;
}

int KeysMemoryEdit(works* w, const KeyEvent& e) {
    switch (e.key) {
    case 1:
        // The edits not saved are discarded.
        LoadTabConfig(w, w->NumBanco);
        w->AntCol = -1;
        BackToMemoryTable(w);
        break;
    case 2:
        StepColumn(w, -1);
        break;
    case 3:
        StepColumn(w, 1);
        break;
    case 4:
        // Keys 4 and 5 pass on the step's own repeat value, so a column that does not ask for it
        // moves once per press.
        return ModifytabAntenna(w, 1);
    case 5:
        return ModifytabAntenna(w, 0);
    case 6:
        SaveTabConfig(w, w->NumBanco);
        break;
    default:
        break;
    }
    return 0;
}

int KeysMemoryUtil(works* w, const KeyEvent& e) {
    switch (e.key) {
    case 1:
        BackToMemoryTable(w);
        break;
    case 2:
        OpenCopyBank(w);
        break;
    case 3:
        w->ResetBank = int(w->NumBanco);
        w->MenuState = kStateResetBank;
        break;
    default:
        break;
    }
    return 0;
}

int KeysCopyBank(works* w, const KeyEvent& e) {
    switch (e.key) {
    case 1:
        BackToMemoryTable(w);
        break;
    case 2:
        w->CopyFrom = NextWrapped(w->CopyFrom, BankCount(w));
        break;
    case 3:
        w->CopyTo = NextWrapped(w->CopyTo, BankCount(w));
        break;
    case 6:
        // Nothing is copied before this key: 2 and 3 only move the two bank numbers, and 1 leaves
        // without copying.
        CopyBank(w, w->CopyFrom, w->CopyTo);
        BackToMemoryTable(w);
        break;
    default:
        break;
    }
    return 0;
}

int KeysResetBank(works* w, const KeyEvent& e) {
    switch (e.key) {
    case 1:
        BackToMemoryTable(w);
        break;
    case 2:
        // One past the last bank stands for all banks.
        w->ResetBank = NextWrapped(w->ResetBank, BankCount(w) + 1);
        break;
    case 6:
        // With 6 banks ResetBank runs 0 to 6, and 6 is the value that LblRESET shows as ALL.
        ResetBankFiles(w, w->ResetBank);
        BackToMemoryTable(w);
        break;
    default:
        break;
    }
    return 0;
}
