#pragma once
// The fixed descriptors of the alarm codes, copied into TabErrori at start-up.

#include "core/works.h"

// The descriptor of a code, null outside 0..26.
const ErrDesc* AlarmDescriptor(int code);

// The EXT IO port could not be opened: removed only by its link, once the
// port opens or the link is switched off (SwitchOffExtIo), never by the error
// key or a sweep.
constexpr int kAlarmSerPortOpen = 25;
// No data on the EXT IO link for 1.5 s.
constexpr int kAlarmExtIoSilent = 8;
