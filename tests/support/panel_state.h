#pragma once
// The panel state the golden snapshots and the display bench draw: a quiet
// amplifier in the 40 m band with a modest carrier.

#include "core/works.h"

inline void SetQuietCarrier40m(works* w) {
    w->setup->EnableSerial = '1';
    w->ModeWorkIdx = 0;
    w->FrequenzaFM = 7100000;
    w->Frequenza = 7100000;
    w->FrequenzaOld = 7100000;
    w->IdxBanda = 3;
    w->PwrFwd = 35;
    w->PwrRefl = 2;
    w->PwrIn = 1.5f;
    w->SWR = 1.6f;
    w->PwrPeak = 42;
    w->EnablePwrPeak = 1;
    w->Temperatura1 = 38;
    w->Temperatura2 = 41;
    w->LANInfoBusy = 1;
}
