// Label writers: each refreshes the live labels of one screen state and does
// nothing while another state is current. They run on the GPIO thread, the
// amplifier link and the tuner as well as in the display pass; they only
// change texts (SetNovamenuLabel, under the label lock) and draw nothing:
// the next display pass shows them.

#include <cstdio>

#include "core/works.h"
#include "tuner/tuneword.h"
#include "ui/screens.h"

const char AttVectStr[kAttTexts][8] = {"0", "2", "3", "5", "StdBy"};
const char MODEwork[kModeTexts][8] = {"Generic", "KRTVYN", " FT-817"};

namespace {
bool In(works* w, int state) { return w->MenuState == state; }

void Label(works* w, int state, int label, const char* fmt, int value) {
    char text[32];
    snprintf(text, sizeof text, fmt, value);
    SetNovamenuLabel(w, state, label, text);
}
}  // namespace

// Decoded here rather than with DecodeModoFromTuneval, which traces every
// invalid word: this runs on every frame.
const char* NetworkText(uint32_t tuneVal) {
    switch (tuneVal & kTuneModeBits) {
    case kTuneSideBBit:
        return "CL";
    case kTuneSideABit:
        return "LC";
    default:
        return "ByP";
    }
}

char* GetLblInterface(int mode, char* destination, size_t size) {
    if (mode >= 0 && mode < kModeTexts && destination && size > 0) snprintf(destination, size, "%s", MODEwork[mode]);
    return destination;
}

void SetAttenuatorLabel(works* w) {
    if (!In(w, kStateMain)) return;
    char text[32];
    const int att = w->Attenuator;
    if (w->ByPassAmpl == 1)
        snprintf(text, sizeof text, "  %s", AttVectStr[4]);
    else if (att < kAttTexts)
        snprintf(text, sizeof text, "  %sdB", AttVectStr[att]);
    else
        return;
    SetNovamenuLabel(w, kStateMain, BottomLabel(2), text);
}

void SetModeWorkLabel(works* w) {
    if (In(w, kStateMain)) Label(w, kStateMain, BottomLabel(1), "BANK%i", w->NumBanco);
}

void LabelByPassATU(works* w) {
    if (In(w, kStateTune)) SetNovamenuLabel(w, kStateTune, BottomLabel(4), w->ByPassATU != 0 ? "   ByP" : "   On");
}

void LabelByPassNova(works* w, const char* text) {
    if (In(w, kStateTune)) SetNovamenuLabel(w, kStateTune, BottomLabel(4), text);
}

void LabelSAVEATU(works* w) {
    if (!In(w, kStateSaveTune)) return;
    Label(w, kStateSaveTune, BottomLabel(2), "   %i", w->SaveBank);
    Label(w, kStateSaveTune, BottomLabel(3), "     %i", w->SaveAnt + 1);
}

void LblCOPY(works* w) {
    if (!In(w, kStateCopyBank)) return;
    Label(w, kStateCopyBank, BottomLabel(2), "    %i", w->CopyFrom);
    Label(w, kStateCopyBank, BottomLabel(3), "    %i", w->CopyTo);
}

void LblRESET(works* w) {
    if (!In(w, kStateResetBank)) return;
    const int bank = w->ResetBank;
    if (bank == w->MAXbank)
        SetNovamenuLabel(w, kStateResetBank, BottomLabel(2), "  ALL");
    else
        Label(w, kStateResetBank, BottomLabel(2), "    %i", bank);
}

void LblMenuAntenna(works* w) {
    if (!In(w, kStateMemoryTable)) return;
    char name[8] = "";
    const int mode = w->ModeWorkIdx;
    if (mode < 0 || mode >= kModeTexts) return;
    SetNovamenuLabel(w, kStateMemoryTable, BottomLabel(2), GetLblInterface(mode, name, sizeof name));
}

void ImpostaLblManuale(works* w) {
    if (!In(w, kStateManualTune)) return;
    char text[32];
    snprintf(text, sizeof text, "     %u", unsigned(w->ValL));
    SetNovamenuLabel(w, kStateManualTune, BottomLabel(3), text);
    snprintf(text, sizeof text, "     %u", unsigned(w->ValC));
    SetNovamenuLabel(w, kStateManualTune, BottomLabel(5), text);
    SetNovamenuLabel(w, kStateManualTune, BottomLabel(1), NetworkText(w->TuneVal));
}
