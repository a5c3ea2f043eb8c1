#pragma once
// Screen composition: the button bar of every screen state, its label writers,
// the alarm boxes, the transmit badge and the choice of the background picture.
// Everything draws into the back buffer under the drawing lock; nothing here
// shows a frame.

#include <cstddef>
#include <cstdint>

#include "trx/ser_params.h"

struct works;

// Screen states (values of MenuState).
enum ScreenState : int32_t {
    kStateMain = 0,
    kStateMenu = 1,
    kStateEdit = 2,
    kStateTune = 3,
    kStateManualTune = 4,
    kStateLinkFailed = 5,
    kStateMemoryTable = 6,
    kStateMemoryEdit = 7,
    kStateSaveTune = 8,
    kStateMemoryUtil = 9,
    kStateCopyBank = 10,
    kStateResetBank = 11,
    kStateFilterSettings = 12,
    kStateStatus = 13,
    kStateFilterFiles = 14,
    kStateFilterConfirm = 15,
};

// Overlay pages over the main screen (bits of ViewFlags).
constexpr uint8_t kViewStatus = 0x01;
constexpr uint8_t kViewMemoryTable = 0x02;
constexpr uint8_t kViewFilters = 0x04;
constexpr uint8_t kViewFilterFile = 0x08;

constexpr int kNovamenuStates = 20;
constexpr int kButtonLabels = 12;
constexpr int kLabelLen = 12;

// Labels of one screen state: label 2k-2 is the top line and 2k-1 the bottom
// line of button k (k = 1..6); bit k-1 of the mask marks a long-press function.
struct NovamenuRec {
    char labels[kButtonLabels][kLabelLen];
    uint8_t mask;
};

// Written and copied under works::labelMut (label writers, SetNovamenuLabel);
// the display pass draws its copy.
extern NovamenuRec Novamenu[kNovamenuStates];

// Label index of the top / bottom line of button k (1..6).
constexpr int TopLabel(int key) { return 2 * key - 2; }
constexpr int BottomLabel(int key) { return 2 * key - 1; }

// Attenuator texts by attenuator value 0..3 (4: stand-by) and interface names by ModeWorkIdx.
constexpr int kAttTexts = 5;
constexpr int kModeTexts = 3;
extern const char AttVectStr[kAttTexts][8];
extern const char MODEwork[kModeTexts][8];

// Fills Novamenu with the start-up labels (called by InitMenuNova).
void InitNovamenu(works* w);
// Replaces one label under the label lock, never the drawing lock, so any
// thread may call it; the next display pass shows it. Out-of-range indices
// are ignored.
void SetNovamenuLabel(works* w, int state, int label, const char* text);

void LoadButtons(works* w, const SerParams& trxParams);

void SetAttenuatorLabel(works* w);
void SetModeWorkLabel(works* w);
void LabelByPassATU(works* w);
void LabelByPassNova(works* w, const char* text);
void LabelSAVEATU(works* w);
void LblCOPY(works* w);
void LblRESET(works* w);
void LblMenuAntenna(works* w);
void ImpostaLblManuale(works* w);
// Copies the interface name of mode 0..2 into destination; other modes copy nothing.
char* GetLblInterface(int mode, char* destination, size_t size);
// Network text of a tuner word: "CL", "LC", or "ByP" for bypass and no valid network.
const char* NetworkText(uint32_t tuneVal);

// True when an alarm other than the temperature alarms 2, 22, 23, 24 is active.
bool VerifyError(works* w);
void DrawError(works* w);
void DrawTastoErrore(works* w, int x0, int x1, int position);

void ViewStatusTX(works* w);
void SetWorkImg(works* w);
bool EscFromStatus(works* w);

// Small painting helpers shared by the screen painters (back buffer, no lock of their own).
struct Rgb {
    uint8_t r, g, b;
};
void PutText(works* w, int font, int x, int y, const char* text, Rgb c);
// Draws text so that it ends at xEnd; returns its starting x.
int PutTextRight(works* w, int font, int xEnd, int y, const char* text, Rgb c);
// Draws text at x in `font` when it ends by xLimit; a longer one in the
// `smaller` slot, moved left only as far as it must to end there. Texts that
// fit keep their look; boxes use it to keep their texts inside.
void PutTextFit(works* w, int font, int smaller, int x, int xLimit, int y, const char* text, Rgb c);
// Fills rows y0..y1 (inclusive) over x0 <= x < x1.
void FillRows(works* w, int y0, int y1, int x0, int x1, Rgb c);

// Font slots loaded at start-up.
constexpr int kFontBold24 = 0;
constexpr int kFont22 = 1;
constexpr int kFont14 = 6;
constexpr int kFontOblique24 = 7;
constexpr int kFont20 = 8;
constexpr int kFont18 = 10;
constexpr int kFontBold21 = 11;

constexpr Rgb kOrange{250, 150, 0};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kSoftWhite{250, 250, 250};
