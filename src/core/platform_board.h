#pragma once
// The board's implementations of the seams (the board library).

#include "core/platform.h"

const Platform& BoardPlatform();
