// The alarm boxes above the button bar, newest on the left.

#include <cstdio>
#include <mutex>

#include "amp/alarms.h"
#include "core/works.h"
#include "display/draw_lock.h"
#include "display/fb.h"
#include "ui/screens.h"

namespace {
constexpr int kBoxTop = 370, kBoxBottom = 415;
constexpr Rgb kErrorFill{255, 30, 0};
constexpr Rgb kWarningFill{250, 150, 0};
constexpr Rgb kBoxFrame{255, 255, 255};

// Box slots from right to left; the rightmost shows position top - 5.
struct BoxSpan {
    int x0, x1;
};
// Neighbouring boxes are 3 pixels apart; the leftmost is 125 wide instead of 130.
constexpr BoxSpan kBoxes[6] = {{665, 795}, {532, 662}, {399, 529}, {266, 396}, {133, 263}, {5, 130}};

// Copies the list under errMut so callers can work on it after the lock is released. The count is
// clamped to kNumAlarms, the size the codes array must have.
int CopyAlarms(works* w, int* codes) {
    std::lock_guard<std::mutex> lock(w->errMut);
    int n = w->NumErrori;
    if (n < 0) n = 0;
    if (n > kNumAlarms) n = kNumAlarms;
    for (int i = 0; i < n; i++) codes[i] = w->ListaErrori[i];
    return n;
}
}  // namespace

// True when at least one alarm is not a temperature alarm: three alarms with two of temperature
// give true, two of temperature alone give false.
bool VerifyError(works* w) {
    int codes[kNumAlarms];
    const int n = CopyAlarms(w, codes);
    int others = n;
    for (int i = 0; i < n; i++)
        if (IsTemperatureAlarm(codes[i])) others--;
    return others > 0;
}

void DrawError(works* w) {
    if (w->ViewFlags != 0 || !w->fb) return;
    int codes[kNumAlarms];
    const int n = CopyAlarms(w, codes);
    if (n < 1) return;
    // Picks the newest six. With 3 alarms top is 5 and positions 0 to 2 are drawn; with 8 it is 7
    // and positions 2 to 7 are drawn.
    const int top = n < 7 ? 5 : n - 1;
    const int shown = n < 6 ? n : 6;
    // Held over the whole row; DrawTastoErrore takes it again for each box, so the lock has to
    // allow nesting.
    DrawLock lock(w);
    for (int i = 0; i < shown; i++) DrawTastoErrore(w, kBoxes[i].x0, kBoxes[i].x1, top - 5 + i);
}

void DrawTastoErrore(works* w, int x0, int x1, int position) {
    if (!w->fb) return;
    uint8_t kind = 0;
    char title[sizeof(ErrDesc::title) + 1];
    char text[sizeof(ErrDesc::text) + 1];
    {
        std::lock_guard<std::mutex> lock(w->errMut);
        // Checked again under the lock, because the list may have shrunk since DrawError counted
        // it.
        if (position < 0 || position >= w->NumErrori || position >= kNumAlarms) return;
        const int code = w->ListaErrori[position];
        if (code < 0 || code >= kNumAlarms) return;
        const ErrDesc& d = w->TabErrori[code];
        kind = d.kind;
        // The precision stops the read at the field's end, so a title that fills its field needs
        // no terminator; the buffer has one byte more for it.
        snprintf(title, sizeof title, "%.*s", int(sizeof d.title), d.title);
        snprintf(text, sizeof text, "%.*s", int(sizeof d.text), d.text);
    }
    DrawLock lock(w);
    FrameBuffer* fb = w->fb;
    const Rgb fill = (kind & ERR_KIND_ERROR) ? kErrorFill : kWarningFill;
    FillRows(w, kBoxTop, kBoxBottom - 1, x0, x1, fill);
    const Rgb f = kBoxFrame;
    DrawLine(x0, kBoxTop, x0, kBoxBottom, f.r, f.g, f.b, fb, 0);
    DrawHorizontalLine(x0 + 1, kBoxTop, x1 + 1, f.r, f.g, f.b, fb, 0);
    DrawLine(x1, kBoxTop, x1, kBoxBottom, f.r, f.g, f.b, fb, 0);
    DrawHorizontalLine(x0 + 1, kBoxBottom, x1 + 1, f.r, f.g, f.b, fb, 0);
    PutTextFit(w, kFont18, kFont14, x0 + 4, x1 - 4, 390, title, kSoftWhite);
    PutTextFit(w, kFont18, kFont14, x0 + 4, x1 - 4, 410, text, kSoftWhite);
}
