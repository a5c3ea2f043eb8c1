#pragma once
// Decodes one UTF-8 character; returns 1 when one was taken (well-formed or
// not), -1 at the end of the text.

#include <cstddef>
#include <cstdint>

int utf8_get_next_char(const unsigned char* text, size_t length, size_t* position, bool* valid, uint32_t* codePoint);
