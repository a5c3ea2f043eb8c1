#pragma once
// The fixed descriptors of the alarm codes, copied into TabErrori at start-up.

#include "core/works.h"

// The descriptor of a code, null outside 0..26.
const ErrDesc* AlarmDescriptor(int code);
