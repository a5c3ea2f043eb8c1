#pragma once
// Two outputs: the system log (progress and failures) and the trace lines on
// standard error that technicians read on the console.

#define KARVEL_PRINTF(f, a) __attribute__((format(printf, f, a)))

// mirror: also copy system-log messages to standard error (the simulator has
// no system log to read).
void LogOpen(bool mirror);
void LogInfo(const char* fmt, ...) KARVEL_PRINTF(1, 2);
void LogError(const char* fmt, ...) KARVEL_PRINTF(1, 2);
void Trace(const char* fmt, ...) KARVEL_PRINTF(1, 2);
