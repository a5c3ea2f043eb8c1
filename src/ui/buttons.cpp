#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "core/works.h"
#include "display/draw_lock.h"
#include "display/fb.h"
#include "display/ttf.h"
#include "ui/menu.h"
#include "ui/screens.h"

NovamenuRec Novamenu[kNovamenuStates];

namespace {
// A null label holds only blanks; live labels start blank unless InitNovamenu formats them.
struct NovamenuInit {
    // Bit 0x01 underlines the first button in orange and bit 0x20 the sixth.
    uint8_t mask;
    const char* labels[kButtonLabels];
};

constexpr const char* B = nullptr;

// The row number is the state number, and the labels come in pairs, top text then bottom text, for
// buttons one to six. The size check below catches a missing row but not two swapped ones, so a
// new state needs its row at the matching place.
constexpr NovamenuInit kNovamenuInit[] = {
    {0x21, {"  MEM", B, " IN-ATT", B, "   ANT", B, "  TUNE", B, "   SET", B, "   VIEW ", " 1 "}},
    {0x00, {" BACK ", B, B, B, "    UP", B, "  DOWN", B, B, B, "  ENTER", B}},
    {0x00, {B, B, " < ", B, "   > ", B, "      - ", B, "     + ", B, "  ENTER", B}},
    {0x00, {" BACK ", B, " TUNE F", "   Off", " TUNE C", "   Off", "   ATU", B, B, B, "MANUAL", "Tune"}},
    {0x01, {" BACK ", B, " down L", B, "   up L", B, " down C", B, "   up C", B, "STARTTX", B}},
    {0x00, {B, B, B, B, B, B, B, B, " Retry", B, "Cancel", B}},
    {0x00, {" BACK", B, " INTERF", B, "    UP", B, "  DOWN", B, "   UTIL", B, " ENTER", B}},
    {0x00, {"BACK", B, "  <", B, "    >", B, "  - ", B, " + ", B, "SAVE", B}},
    {0x00, {"  ESC", B, "  BANK", B, "   ANT", B, B, B, B, B, "   SAVE", B}},
    {0x00, {"BACK", B, "  COPY", B, "   RESET", B, B, B, B, B, B, B}},
    {0x00, {"BACK", B, " ORIGIN", B, "  DEST", B, B, B, B, B, " START", "COPY"}},
    {0x00, {"BACK", B, " BANK", B, B, B, B, B, B, B, " START", "RESET"}},
    {0x00, {" ESC", B, "    UP", B, "  DOWN", B, B, B, "Enable", B, "Disable", B}},
    {0x00, {"BACK", B, B, B, B, B, B, B, B, B, B, B}},
    {0x00, {"BACK", B, "    UP", B, "  DOWN", B, " USB", "Search", B, B, "  LOAD", " File"}},
    {0x00, {B, B, B, B, B, B, B, B, " NO", B, "  YES", B}},
};
static_assert(sizeof kNovamenuInit / sizeof kNovamenuInit[0] == kStateFilterConfirm + 1);

constexpr bool LabelsFit() {
    for (const NovamenuInit& rec : kNovamenuInit)
        for (const char* s : rec.labels) {
            int n = 0;
            while (s && s[n]) n++;
            // A text of kLabelLen characters already fails, since the field also needs its
            // terminating zero.
            if (n >= kLabelLen) return false;
        }
    return true;
}
static_assert(LabelsFit(), "every start-up label fits its field");

// Button faces and frame of the bar, left to right.
struct ButtonSpan {
    int faceX0, faceX1;    // face, rows 420..479
    int frameX0, frameX1;  // top edge of the frame, row 420
    int edgeX;             // right edge of the frame
    int topX, bottomX;     // label positions
};
constexpr ButtonSpan kButtons[6] = {
    {0, 130, 1, 130, 130, 20, 30},       {133, 263, 134, 263, 263, 143, 153}, {266, 396, 267, 396, 396, 276, 286},
    {399, 529, 400, 530, 529, 409, 419}, {532, 662, 533, 663, 662, 542, 552}, {665, 799, 666, 799, 799, 675, 695},
};
constexpr int kBarTop = 420, kBarBottom = 479;
constexpr int kTopBaseline = 445, kBottomBaseline = 472;
constexpr Rgb kFace{40, 40, 40};
constexpr Rgb kFrame{120, 120, 120};

bool ValidState(int state) { return state >= 0 && state < kNovamenuStates; }

void DrawBar(works* w, uint8_t mask) {
    FrameBuffer* fb = w->fb;
    for (const ButtonSpan& b : kButtons) FillRows(w, kBarTop, kBarBottom, b.faceX0, b.faceX1, kFace);
    if (mask & 0x01) FillRows(w, 478, 479, 2, 128, kOrange);
    if (mask & 0x20) FillRows(w, 478, 479, 667, 797, kOrange);
    for (const ButtonSpan& b : kButtons)
        DrawHorizontalLine(b.frameX0, kBarTop, b.frameX1, kFrame.r, kFrame.g, kFrame.b, fb, 0);
    for (const ButtonSpan& b : kButtons)
        DrawLine(b.edgeX, kBarTop, b.edgeX, kBarBottom, kFrame.r, kFrame.g, kFrame.b, fb, 0);
}

// The label of the running tune kind reads On while it runs and Off after.
void TuneLabels(works* w) {
    // Only the label of the kind chosen by TuneFine is rewritten; the other keeps its text.
    const int label = w->TuneFine == 1 ? BottomLabel(2) : BottomLabel(3);
    SetNovamenuLabel(w, kStateTune, label, w->StatoTune != 0 ? "    On" : "   Off");
}

void MainLabels(works* w) {
    char text[32];
    // Antennas count from 0 in the record and from 1 on the key: index 2 reads 3.
    snprintf(text, sizeof text, "     %d", int(w->AntennaIdx) + 1);
    SetNovamenuLabel(w, kStateMain, BottomLabel(3), text);
    SetAttenuatorLabel(w);
    SetModeWorkLabel(w);
    snprintf(text, sizeof text, "    %d", int(w->ViewType));
    SetNovamenuLabel(w, kStateMain, BottomLabel(6), text);
}

bool SelectedSubItem(works* w, uint8_t* locked, uint8_t* address) {
    const int row = w->MenuRow, col = w->MenuCol;
    // Outside the menu table the outputs stay untouched, so the caller sets them beforehand.
    if (row < 0 || row >= kMenuStore || col < 0 || col >= kMenuSubItems) return false;
    *locked = menuPar[row].sub[col].locked;
    *address = menuPar[row].sub[col].address;
    return true;
}

void DrawLabels(works* w, int state, const NovamenuRec& rec) {
    uint8_t locked = 0, address = 0;
    const bool haveSel = SelectedSubItem(w, &locked, &address);
    const bool editPlain = state == kStateEdit && haveSel && address == 0;
    const bool errorKey = (state == kStateMain || state == kStateTune) && VerifyError(w);
    const bool lockedKey = state == kStateMenu && haveSel && locked == 1;
    for (int k = 1; k <= 6; k++) {
        const ButtonSpan& b = kButtons[k - 1];
        if (editPlain && (k == 2 || k == 3)) {
            const int x = k == 2 ? 143 : 286;
            PutText(w, kFontBold24, x, kTopBaseline, " ", kOrange);
            PutText(w, kFont22, x, kBottomBaseline, " ", kOrange);
            continue;
        }
        if (k == 6 && errorKey) {
            PutText(w, kFontBold24, 690, kTopBaseline, "RESET", kOrange);
            PutText(w, kFont22, 695, kBottomBaseline, " Error ", kOrange);
            continue;
        }
        if (k == 6 && lockedKey) {
            PutText(w, kFontBold24, 685, kTopBaseline, " ", kOrange);
            PutText(w, kFont22, 715, kBottomBaseline, " ", kOrange);
            continue;
        }
        PutText(w, kFontBold24, b.topX, kTopBaseline, rec.labels[TopLabel(k)], kOrange);
        PutText(w, kFont22, b.bottomX, kBottomBaseline, rec.labels[BottomLabel(k)], kOrange);
    }
}

// The record of `state` with its live labels refreshed, taken in one step:
// a label another thread writes meanwhile shows whole, in this pass or the
// next, and never between a refresh and the drawing that follows it.
NovamenuRec CurrentLabels(works* w, int state) {
    std::lock_guard<std::recursive_mutex> lock(w->labelMut);
    if (state == kStateTune) TuneLabels(w);
    if (state == kStateMain) MainLabels(w);
    LblCOPY(w);
    LblRESET(w);
    LabelSAVEATU(w);
    ImpostaLblManuale(w);
    LabelByPassATU(w);
    LblMenuAntenna(w);
    return ValidState(state) ? Novamenu[state] : NovamenuRec{};
}
}  // namespace

void InitNovamenu(works* w) {
    std::lock_guard<std::recursive_mutex> lock(w->labelMut);
    for (int s = 0; s < kNovamenuStates; s++) {
        NovamenuRec& rec = Novamenu[s];
        rec = NovamenuRec{};
        if (s >= int(sizeof kNovamenuInit / sizeof kNovamenuInit[0])) continue;
        rec.mask = kNovamenuInit[s].mask;
        for (int l = 0; l < kButtonLabels; l++) {
            const char* text = kNovamenuInit[s].labels[l];
            snprintf(rec.labels[l], kLabelLen, "%s", text ? text : " ");
        }
    }
    char text[32];
    snprintf(text, sizeof text, "BANK %i", int(w->NumBanco));
    SetNovamenuLabel(w, kStateMain, BottomLabel(1), text);
    const int att = w->Attenuator;
    snprintf(text, sizeof text, "%sdB", att < kAttTexts ? AttVectStr[att] : "");
    SetNovamenuLabel(w, kStateMain, BottomLabel(2), text);
    snprintf(text, sizeof text, "%d", int(w->AntennaIdx) + 1);
    SetNovamenuLabel(w, kStateMain, BottomLabel(3), text);
    snprintf(text, sizeof text, "   %i", int(w->SaveBank));
    SetNovamenuLabel(w, kStateSaveTune, BottomLabel(2), text);
    snprintf(text, sizeof text, "     %i", int(w->SaveAnt) + 1);
    SetNovamenuLabel(w, kStateSaveTune, BottomLabel(3), text);
}

void SetNovamenuLabel(works* w, int state, int label, const char* text) {
    if (!ValidState(state) || label < 0 || label >= kButtonLabels || !text) return;
    // Longer texts are cut to the field.
    const size_t len = strnlen(text, kLabelLen - 1);
    std::lock_guard<std::recursive_mutex> lock(w->labelMut);
    char* dst = Novamenu[state].labels[label];
    memcpy(dst, text, len);
    dst[len] = 0;
}

void PutText(works* w, int font, int x, int y, const char* text, Rgb c) {
    if (!w->fb || !text) return;
    putString(font, x, y, text, c.r, c.g, c.b, w->fb, 0, 0, 0, 0);
}

// Ends the text at xEnd and returns where it starts: a width of 60 ending at 790 starts at 730.
int PutTextRight(works* w, int font, int xEnd, int y, const char* text, Rgb c) {
    const int x = xEnd - getStringSpace(font, text);
    PutText(w, font, x, y, text, c);
    return x;
}

void PutTextFit(works* w, int font, int smaller, int x, int xLimit, int y, const char* text, Rgb c) {
    if (!text) return;
    if (x + getStringSpace(font, text) <= xLimit) {
        PutText(w, font, x, y, text, c);
        return;
    }
    // Text too wide even in the smaller font is moved left to end at xLimit. With x 669 and xLimit
    // 791, a width of 110 stays at 669 and one of 130 starts at 661.
    PutText(w, smaller, std::min(x, xLimit - getStringSpace(smaller, text)), y, text, c);
}

void FillRows(works* w, int y0, int y1, int x0, int x1, Rgb c) {
    if (!w->fb) return;
    for (int y = y0; y <= y1; y++) DrawHorizontalLine(x0, y, x1, c.r, c.g, c.b, w->fb, 0);
}

void LoadButtons(works* w, const SerParams& trxParams) {
    if (!w->fb) return;
    DrawLock lock(w);
    const int state = w->MenuState;
    const NovamenuRec labels = CurrentLabels(w, state);
    DrawBar(w, labels.mask);
    if (ValidState(state)) DrawLabels(w, state, labels);
    DrawParameters(w);
    DrawError(w);
    ViewStatusInfo(w, trxParams);
    ViewStatusTX(w);
}
