#pragma once
// The automatic tuning search, stepped once per status reply.

struct works;

// One step of the running search; called by the reply decoder while StatoTune is 1.
void TuneTask(works* w);
