#pragma once
// Line input for the small settings tables (filters, band tables).

#include <cstddef>
#include <cstdint>
#include <cstdio>

enum class LineRead { End, Ok, Unusable };

// Reads the next line into buf (size bytes with the terminator) and strips
// one line feed, then one carriage return. A line that does not fit, or that
// holds a zero byte, is consumed whole and comes back as Unusable, so that
// its tail is never taken for a line of its own.
LineRead ReadTableLine(std::FILE* f, char* buf, size_t size);

// True when the line holds nothing but blanks and tabs.
bool IsBlankLine(const char* line);

// Number fields of a table row, read left to right from *p. Each skips the
// blanks before it and fails (leaving *p where it was) when no number is
// there or the value does not fit.
// Unsigned 32-bit in C notation (decimal, 0x hexadecimal, leading-0 octal); no sign.
bool NextU32C(const char** p, uint32_t* out);
// Signed decimal, limited to long.
bool NextDecimal(const char** p, long* out);
bool NextFloat(const char** p, float* out);
