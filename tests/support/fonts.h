#pragma once
// The fonts of the start-up font table inside a test root, linked to the
// installed Debian fonts.

#include "support/temp_root.h"

// Links DejaVuSans*.ttf and the two ParaType faces where the root-resolved
// font paths expect them; false when an installed font is missing.
bool PlaceFonts(const TempRoot& root);
