/*
 * Holds the fixed kind, title and text of each alarm in a constant table whose row number is the
 * alarm code, and hands out rows by code.
 */
#include "amp/alarm_table.h"

#include <iterator>

#include "amp/alarms.h"

namespace {
// Short names for the kind bits, which may be combined in one row; a row with 0 raises no flag
// when its alarm is added.
constexpr unsigned char E = ERR_KIND_ERROR;
constexpr unsigned char P = ERR_KIND_PROTECTION;
constexpr unsigned char T = ERR_KIND_TEMPORARY;

// Code 25's text is the EXT IO port name, filled in by InitTabErrori.
constexpr ErrDesc kAlarmTable[] = {
    {P, "1-High", "temperature"},
    {E | P, "HI SWR", "error"},
    {E, "1-High", "temperature"},
    {E | P, "PWR IN", "error"},
    {T, "Comm", "warn "},
    {T, "Remote warn", "Usb"},
    {T, "Audio", "not found"},
    {T, "VYN mode", "not activated"},
    {T, "VYN EXTIO", "warning"},
    {0, "Audio read", "warning"},
    {0, "Audio write", "warning"},
    {0, "Web socket", "warning"},
    {T, "Auto Tune", "timeout"},
    {T, "Auto Tune", "SWR warning"},
    {T, "Auto Tune", "VYN aborts"},
    {E | P, "Error", "---"},
    {T, "Micro Reset", "warning"},
    {T, "CMD not", "available"},
    {T, "Auto Tune", "Max SWR"},
    {P | T, "Band warn", "StdBy"},
    {T, "Remote warn", "Cat"},
    {P, "2-High", "temperature"},
    {E, "2-High", "temperature"},
    {P, "2-Warning", "temperature"},
    {P, "2-Warning", "temperature"},
    {E, "Error Open", ""},
    {E, "Error", "Soket Close"},
};
// This checks the number of rows, not their order: a new row must stand at the position of its
// code.
static_assert(std::size(kAlarmTable) == kNumAlarms, "one descriptor per alarm code");
}  // namespace

// The pointer refers to static storage and stays valid; callers must check for null unless the
// code is known to be in range.
const ErrDesc* AlarmDescriptor(int code) { return code >= 0 && code < kNumAlarms ? &kAlarmTable[code] : nullptr; }
