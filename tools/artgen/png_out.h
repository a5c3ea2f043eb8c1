#pragma once

#include <string>

#include "canvas.h"

namespace artgen {

// Writes the canvas as an 8-bit RGBA PNG. No time or text chunks and fixed
// compression settings, so the same picture always gives the same bytes.
bool writePng(const std::string& path, const Canvas& canvas);

}  // namespace artgen
