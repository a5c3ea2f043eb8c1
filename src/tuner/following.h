#pragma once
// Band-dependent settings applied when the operating frequency moves: the
// input filter, the protection thresholds, the band table row (antenna,
// tuner, amplifier, attenuator, tune power) and the stored tuning. Each
// function queues amplifier commands only for what changed.
//
// Each returns false when the command ring refused one of its commands. The
// state that command would have set is then left as it was (only what was
// queued is recorded), so calling the function again sends it.

struct works;

// Selects the first enabled filter row whose range holds Frequenza (both ends inclusive).
bool SetFilterFromfreq(works* w);

// Sends the protection thresholds of the frequency's configuration row, or
// the built-in ones while there is no row or no frequency yet. IdxSoglieTS
// records what was sent: a row, kBuiltinThresholdsSent, or -1 for nothing.
constexpr int kBuiltinThresholdsSent = -2;
bool SearchCambioSoglie_TS(works* w);

// Applies the band table row of Frequenza; IdxBanda becomes the row, or 100 when no band holds it.
bool GestioneAntennaAutomatica(works* w);

// Recalls the stored tuning for Frequenza and the selected antenna; when none
// is stored in the frequency's segment the tuner is reset (resetIfMissing 1)
// or bypassed. Nothing while a tune runs.
bool GestioneLoadTuneVal(works* w, int resetIfMissing);
