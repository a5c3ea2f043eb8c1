// Keys of the settings list (Menu, Edit) and of the filter pages.

#include <cstdint>

#include "config/filters.h"
#include "core/works.h"
#include "ui/editing.h"
#include "ui/keys_states.h"
#include "ui/menu.h"
#include "ui/screens.h"

namespace {
bool UpdateArmed(works* w) { return (w->StatoService & kServiceSwArmed) != 0; }

bool SelectedLocked(works* w) {
    const int row = w->MenuRow, col = w->MenuCol;
    // A selection outside the table counts as locked, so ENTER does nothing and menuPar is not
    // indexed with it.
    if (row < 0 || row >= kMenuStore || col < 0 || col >= kMenuSubItems) return true;
    return menuPar[row].sub[col].locked != 0;
}

// After ENTER: the page the row opened, else back to the list (not while a
// software update is armed).
void AfterEnter(works* w) {
    // Read after the row's action has run, since that action may have opened a page by setting one
    // of these flags. With an update armed and no page flag set, the state stays Edit.
    const uint8_t view = w->ViewFlags;
    if (view & kViewMemoryTable)
        w->MenuState = kStateMemoryTable;
    else if (view & kViewFilters)
        w->MenuState = kStateFilterSettings;
    else if (view & kViewFilterFile)
        w->MenuState = kStateFilterFiles;
    else if (!UpdateArmed(w))
        w->MenuState = kStateMenu;
}

void ExitFromFilterLoad(works* w) {
    // The list is forgotten together with the selection and the check result, so nothing of it
    // carries over to the next visit.
    w->FileLoadSw = 0;
    w->FileCount = 0;
    w->FileIdx = 0;
    w->FileLoadStatus = 0;
    w->ViewFlags &= uint8_t(~kViewFilterFile);
    SetWorkImg(w);
    w->MenuState = kStateMain;
}

// Moves the file selection by one with wrap-around over the listed files.
void StepFile(works* w, int delta) {
    const int count = w->FileCount;
    // The check result belongs to the file selected before, so it goes even when the list is
    // empty.
    w->FileLoadStatus = 0;
    if (count < 1) return;
    int idx = w->FileIdx + delta;
    if (idx < 0) idx = count - 1;
    if (idx >= count) idx = 0;
    w->FileIdx = idx;
}

void CheckFile(works* w) {
    // 0 means the file passed: status 2 and the confirm page. Otherwise status 1 is set and the
    // page stays, so another file can be chosen.
    if (VeryfyFilterFileUSB(w) == 0) {
        w->FileLoadStatus = 2;
        w->MenuState = kStateFilterConfirm;
    } else {
        w->FileLoadStatus = 1;
    }
}
}  // namespace

// UP and DOWN scroll the list while held, as the values of the Edit screen step.
int KeysMenu(works* w, const KeyEvent& e) {
    const int count = w->MenuCount;
    switch (e.key) {
    case 1:
        if (UpdateArmed(w)) break;
        ClearAlert(w, kAlertUpdate);
        w->MenuState = kStateMain;
        break;
    case 3: {
        w->MenuCol = 0;
        const int row = w->MenuRow;
        // Up with wrap: of 10 rows, 3 gives 2, 0 gives 9, and a stale 12 also gives 9. An empty
        // list gives -1, which SelectedLocked treats as locked.
        w->MenuRow = (row < 1 || row > count ? count : row) - 1;
        // Holding is false for a short press, which therefore moves one row; a held key asks for
        // the next event.
        return e.Holding();
    }
    case 4:
        w->MenuCol = 0;
        w->MenuRow = NextWrapped(w->MenuRow, count);
        return e.Holding();
    case 6:
        if (!SelectedLocked(w)) w->MenuState = kStateEdit;
        break;
    default:
        break;
    }
    return 0;
}

int KeysEdit(works* w, const KeyEvent& e) {
    switch (e.key) {
    case 2:
        return ModifyParameter(w, kEditLeft);
    case 3:
        return ModifyParameter(w, kEditRight);
    case 4:
        return ModifyParameter(w, kEditMinus);
    case 5:
        return ModifyParameter(w, kEditPlus);
    case 6:
        ModifyParameter(w, kEditEnter);
        AfterEnter(w);
        return 0;
    default:
        return 0;
    }
}

int KeysFilterSettings(works* w, const KeyEvent& e) {
    switch (e.key) {
    case 1:
        w->ViewFlags &= uint8_t(~kViewFilters);
        SetWorkImg(w);
        w->MenuState = kStateMain;
        break;
    case 2:
        // A row outside the table is brought to the last one, as is a step up from 0.
        w->FilterRow = w->FilterRow < 1 || w->FilterRow >= kNumFiltri ? kNumFiltri - 1 : w->FilterRow - 1;
        break;
    case 3:
        w->FilterRow = NextWrapped(w->FilterRow, kNumFiltri);
        break;
    case 5:
        EnDisFilter(w, 1);
        break;
    case 6:
        EnDisFilter(w, 0);
        break;
    default:
        break;
    }
    return 0;
}

int KeysFilterFiles(works* w, const KeyEvent& e) {
    switch (e.key) {
    case 1:
        ExitFromFilterLoad(w);
        break;
    case 2:
        StepFile(w, -1);
        break;
    case 3:
        StepFile(w, 1);
        break;
    case 4:
        ListFile_Filter(w);
        break;
    case 6:
        CheckFile(w);
        break;
    default:
        break;
    }
    return 0;
}

int KeysFilterConfirm(works* w, const KeyEvent& e) {
    if (e.key == 5) {
        // Going back drops the passed check, so the file must be verified again to return here.
        w->FileLoadStatus = 0;
        w->MenuState = kStateFilterFiles;
    } else if (e.key == 6) {
        ExitFromFilterLoad(w);
    }
    return 0;
}
