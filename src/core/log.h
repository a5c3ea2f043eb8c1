#pragma once
// Two outputs: the system log (progress and failures) and the trace lines on
// standard error that technicians read on the console.

#define KARVEL_PRINTF(f, a) __attribute__((format(printf, f, a)))

void LogOpen();
void LogInfo(const char* fmt, ...) KARVEL_PRINTF(1, 2);
void LogError(const char* fmt, ...) KARVEL_PRINTF(1, 2);
void Trace(const char* fmt, ...) KARVEL_PRINTF(1, 2);
