#pragma once
// The lock that serialises the search bookkeeping (the record's search:
// tuneParam, miglioretuneParam, vTuneParam; and the step state) between the
// link thread, the key dispatcher and the display loop. Recursive: a step that
// ends the search re-enters it.

#include <mutex>

struct works;

std::recursive_mutex& TuneMutex(works* w);

// The end of a search in two halves. The first, under the tune lock, marks
// the search as ending and decides whether it is stored; false when it was
// already ending. Only the caller that got true runs the second half (the
// store, the pause, the attenuator, idle), never holding the tune lock; a
// search that ran out of steps passes its alarm, which is raised with the
// protection switched on before the tuner is idle again.
bool MarkSearchEnding(works* w, int store);
void FinishSearchEnding(works* w, int timeoutAlarm = 0);

// The deep search puts its best measured setting back on every way out, an
// abort included; the word goes to the amplifier when it changed. Nothing for
// the other searches or before the first reading.
void RestoreDeepBest(works* w);
// Makes the deep search's chosen setting (lowest mean reading) the best.
void TakeDeepChoice(works* w);
