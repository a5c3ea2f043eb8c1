// The background picture of the current view, the way back from the status
// page and the transmit badge.

#include <cstdio>

#include "amp/alarms.h"
#include "core/works.h"
#include "display/draw_lock.h"
#include "display/fb.h"
#include "display/png.h"
#include "ui/plot.h"
#include "ui/screens.h"

namespace {
// Horizontal plot geometry of the two spectrum views.
struct SpectrumView {
    int divisions;
    int span;
    int points;
};
constexpr SpectrumView kWideView{16, 160000, 854};
constexpr SpectrumView kNarrowView{8, 80000, 427};

void SetSpectrum(works* w, const SpectrumView& v) {
    w->plot.divX = v.divisions;
    w->SpanPlot = v.span;
    w->plot.xRangeEnd = v.points;
}
}  // namespace

void SetWorkImg(works* w) {
    DrawLock lock(w);
    const bool big = w->eeModel == '1';
    const char* name = nullptr;
    switch (w->ViewType) {
    case 1:
    case 3:
        name = big ? "img1b" : "img1";
        break;
    case 2:
        name = big ? "img3b" : "img3";
        break;
    case 4:
        SetSpectrum(w, kWideView);
        name = "m5a";
        break;
    case 5:
        SetSpectrum(w, kNarrowView);
        name = "m5a";
        break;
    default:
        break;
    }
    if (name) snprintf(w->ImgName, sizeof w->ImgName, "%s", name);
    if (w->fb) {
        getPng(w, 1);
        fbSetBack(w->fb);
    }
    // The EXT IO link stays off outside the VYN interface, and the status
    // page's link leaves no alarm behind.
    if (w->ModeWorkIdx != 1) SwitchOffExtIo(w);
}

bool EscFromStatus(works* w) {
    if (!(w->ViewFlags & kViewStatus)) return false;
    w->ViewFlags &= uint8_t(~kViewStatus);
    SetWorkImg(w);
    return true;
}

void ViewStatusTX(works* w) {
    if (w->ViewType >= 4 || w->ViewFlags != 0 || !Transmitting(w) || !w->fb) return;
    DrawLock lock(w);
    FillRows(w, 175, 209, 375, 430, Rgb{250, 0, 0});
    PutText(w, kFont20, 390, 200, "TX", kWhite);
}
