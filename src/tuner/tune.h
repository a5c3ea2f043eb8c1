#pragma once
// The automatic tuning search, stepped once per status reply: a fine search
// around the present setting (steps 200..207) and a complete search over
// single-bit combinations on both sides (steps 400..408), and with
// AutoTuneTipo "1" in its place the deep search (steps 600..604, its plan in
// deep_plan.h). The best setting measured wins and goes into the tune memory
// when it is good enough.

#include <cstdint>

struct works;

// One measured tuner setting.
struct TuneParam {
    float SWR;
    float Fwd;
    int L;
    int C;
    uint32_t TuneVal;
};

constexpr int kTuneHistory = 10;
constexpr int kTuneCycleChoices = 5;
// Maximum measured steps of a search, indexed by AutoTuneMaxCicli.
extern const int SWRTimeoutCICLI[kTuneCycleChoices];

// The search's bookkeeping is the record's `search` (TuneSearch,
// tuner/tuner_state.h), changed by the tune functions below under its lock.

// Worst SWR of a best setting that is still stored.
constexpr float kTuneMaxStoredSwr = 6.0f;

// The TUNE key: starts a search, or aborts the running one without storing;
// nothing while a search is ending.
void GoTune(works* w);
// Starts a search (fine when TuneFine is set, else complete, or deep when
// AutoTuneTipo is "1"); nothing while
// the tuner is bypassed or a search is ending. Returns 0 when the command
// ring had no room for the search's whole set-up: then nothing was queued and
// no search started, and the caller may try again later; 1 otherwise.
int StartAutotune(works* w);
// One search step; called by the reply decoder after each status reply of a running search.
void TuneTask(works* w);
// Record the step just measured; 1 when the target SWR was reached: the
// search is then marked as ending, and TuneTask ends it after the step.
int TuneStep(works* w);
int TuneStepComplete(works* w);
// Makes tuneParam the best when its SWR is lower, and pushes it into the history.
void CtrlNuovoTune(works* w);
// Restores the best setting measured into the tuner word and the telemetry.
void TuneEnd(works* w);
// Ends the search; with store 1 a good best setting goes into the tune memory.
// Takes over a second (a store and a pause); never called with the tune lock
// held. Nothing when the search is already ending.
void EscAutoTune(works* w, int store);
void Clr_vTuneParam(works* w);
void Clr_vTuneParam_fast(works* w);

// Transmit-triggered tuning with the EXT IO transceiver; the display loop
// calls it every pass while bit 0 of AutoTuneMode is set, tx being the
// transceiver's transmit flag.
void TuneOnTransmit(works* w, int tx);
