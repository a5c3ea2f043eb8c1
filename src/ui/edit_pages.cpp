// The settings rows that open a page over the main screen: the filter table
// and the (unexposed) filter-file list of the USB stick. Their switches are
// never saved.

#include <cstdio>

#include "config/filters.h"
#include "core/works.h"
#include "display/draw_lock.h"
#include "display/fb.h"
#include "display/png.h"
#include "ui/edit_rows.h"
#include "ui/editing.h"
#include "ui/screens.h"

namespace {
// The plain background behind the table pages.
void ShowTableBackground(works* w) {
    DrawLock lock(w);
    std::snprintf(w->ImgName, sizeof w->ImgName, "%s", "statusB");
    if (!w->fb) return;
    getPng(w, 1);
    fbSetBack(w->fb);
}

void ToggleSwitch(std::atomic<int32_t>& sw) { sw = sw ? 0 : 1; }
}  // namespace

int EditFilterPageRow(works* w, int action) {
    if (action != kEditEnter) {
        ToggleSwitch(w->FilterPageSw);
        return 0;
    }
    if (w->FilterPageSw == 0) {
        w->ViewFlags &= uint8_t(~kViewFilters);
        SetWorkImg(w);
    } else {
        w->ViewFlags |= kViewFilters;
        ShowTableBackground(w);
    }
    return 0;
}

int EditFileLoadRow(works* w, int action) {
    if (action != kEditEnter) {
        ToggleSwitch(w->FileLoadSw);
        return 0;
    }
    if (w->FileLoadSw == 0) {
        w->ViewFlags &= uint8_t(~kViewFilterFile);
        SetWorkImg(w);
    } else {
        w->ViewFlags |= kViewFilterFile;
        ShowTableBackground(w);
        ListFile_Filter(w);
    }
    return 0;
}
