#pragma once
// Temperature conversion, fan control and over-temperature protection,
// run by the link thread once per status reply.

struct works;

float CalcolaTemp(int raw);
void searchPercentVentola(works* w);
// Queues the fan command (it sends PercVentola) and marks it pending; returns
// false, with nothing pending, when the ring refused it.
bool QueueFanCommand(works* w);
float SearchTemperatureFromVentola(works* w, int percent);
void GestTemperatureFunction(works* w, int alarm, int latch, int warning, float t, float limit);
// Returns 1 when every protection command was queued, 0 when the ring refused one.
int AttivaDisattivaProtezione(works* w, int on);
// mode -1: delete the log; 0: append a line; 1: append a line marked as protection.
void LogTempFunction(works* w, int mode);
