/*
 * Passes printf-style messages on to the system log at info or error level, or directly to
 * standard error.
 */
#include "core/log.h"

#include <syslog.h>

#include <cstdarg>
#include <cstdio>

// openlog may keep the name pointer, so the string must outlive all logging, as a literal does.
void LogOpen(bool mirror) { openlog("karvel", LOG_PID | (mirror ? LOG_PERROR : 0), LOG_DAEMON); }

void LogInfo(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vsyslog(LOG_INFO, fmt, ap);
    va_end(ap);
}

void LogError(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vsyslog(LOG_ERR, fmt, ap);
    va_end(ap);
}

void Trace(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
}
