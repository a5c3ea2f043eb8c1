#pragma once
// Whole writes to a descriptor that may take a message in pieces.

#include <cstddef>

// Writes all `n` bytes, retrying after signals; false when the descriptor
// fails or takes nothing.
bool WriteAll(int fd, const void* data, size_t n);
