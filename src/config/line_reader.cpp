/*
 * Splits a settings table into lines and takes number fields off a line from left to right. Each
 * field function moves *p past its number only on success, so calls can be chained with || and
 * stop at the first bad field.
 */
#include "config/line_reader.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {
const char* SkipBlanks(const char* p) {
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\v' || *p == '\f') ++p;
    return p;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

LineRead ReadTableLine(std::FILE* f, char* buf, size_t size) {
    size_t len = 0;
    bool tooLong = false, zero = false, any = false;
    int c;
    while ((c = std::getc(f)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (c == 0) zero = true;
        if (len + 1 < size)
            buf[len++] = char(c);
        else
            tooLong = true;
    }
    if (size > 0) buf[len] = '\0';
    // A last line without a line feed still counts as a line, while the end straight after a line
    // feed gives End, not an extra empty line.
    if (!any) return LineRead::End;
    if (len > 0 && buf[len - 1] == '\r' && !tooLong) buf[--len] = '\0';
    return tooLong || zero ? LineRead::Unusable : LineRead::Ok;
}

bool IsBlankLine(const char* line) {
    for (; *line; ++line)
        if (*line != ' ' && *line != '\t') return false;
    return true;
}

bool NextU32C(const char** p, uint32_t* out) {
    const char* s = SkipBlanks(*p);
    // strtoull would accept "-1" and wrap it to a huge value, so the first character must be a
    // digit.
    if (!IsDigit(*s)) return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(s, &end, 0);
    if (end == s || errno == ERANGE || v > UINT32_MAX) return false;
    *out = uint32_t(v);
    *p = end;
    return true;
}

bool NextDecimal(const char** p, long* out) {
    const char* s = SkipBlanks(*p);
    const char* d = (*s == '-' || *s == '+') ? s + 1 : s;
    if (!IsDigit(*d)) return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s, &end, 10);
    if (end == s || errno == ERANGE) return false;
    *out = v;
    *p = end;
    return true;
}

bool NextFloat(const char** p, float* out) {
    const char* s = SkipBlanks(*p);
    char* end = nullptr;
    float v = std::strtof(s, &end);
    // strtof also reads "inf" and "nan" and returns infinity on overflow; the finite test refuses
    // all three.
    if (end == s || !std::isfinite(v)) return false;
    *out = v;
    *p = end;
    return true;
}
