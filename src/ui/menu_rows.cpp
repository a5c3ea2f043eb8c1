// The rows of the settings list and the start-up filling of the menus.

#include <cstdio>

#include "core/works.h"
#include "ui/menu.h"
#include "ui/screens.h"

// The settings list is filled from a constant table whose sizes and text lengths are checked at
// compile time. InitMenuNova copies each definition into the row of the same position, clearing
// what was there, and then has InitNovamenu set up the buttons. Position, not id, is what the key
// handlers and the value texts use to find a row.
MenuParRow menuPar[kMenuStore];

namespace {
struct MenuRowDef {
    // Not an index, and it has gaps: id 50 stands at position 18, which is kRowIP.
    int id;
    const char* group;
    const char* label;
    uint8_t address;
};

// The order must match kRowValues and the kRow constants. A row moved here alone would show
// another row's value.
constexpr MenuRowDef kMenuRows[] = {
    {1, "MEMORY BANKS", "Max Banks Number", 0},
    {2, "FILTERS", "Rx Filters Settings", 0},
    {4, "MODALITY", "KARVEL Use Mode", 0},
    {10, "TIME", "Long Press Time", 0},
    {11, "TIME", "Screensaver Timeout", 0},
    {15, "PEAK POWER METER", "Activation", 0},
    {16, "PEAK POWER METER", "Release Time", 0},
    {20, "TUNE", "Enable Tune", 0},
    {21, "TUNE", "Force Attenuator", 0},
    {22, "TUNE", "Target SWR (0=Off)", 0},
    {23, "TUNE", "Auto Tune Timeout", 0},
    {24, "TUNE", "ATU Installed", 0},
    {30, "MAIN WINDOW", "Powers Unit", 0},
    {31, "MAIN WINDOW", "Temperatures Unit", 0},
    {40, "PLOT", "Ref Lev", 0},
    {41, "PLOT", "Ref Pos", 0},
    {42, "PLOT", "Point Div", 0},
    {43, "PLOT", "Offset", 0},
    {50, "LAN", "IP", 1},
    {51, "LAN", "Subnet", 1},
    {52, "LAN", "Gateway", 1},
    {53, "LAN", "DNS", 1},
    {60, "TEMPERATURE", "P1 Alarm Set Point", 0},
    {61, "TEMPERATURE", "P2 Alarm Set Point", 0},
    {65, "FAN CONTROL", "Work Mode", 0},
    {70, "FREQ", "Period", 0},
    {90, "SERVICE", "Factory Default", 0},
    {91, "SERVICE", "Remote Service", 0},
    {92, "SERVICE", "Software Update (UI)", 0},
    {93, "SERVICE", "Firmware Update", 0},
    {94, "SERVICE", "Turn Off Hardware", 0},
    {95, "FILE", "Load File", 0},
};
// This catches a row added or dropped, but not two rows swapped.
static_assert(sizeof kMenuRows / sizeof kMenuRows[0] == kMenuStore);

constexpr int Length(const char* s) {
    int n = 0;
    while (s[n]) n++;
    return n;
}

// The comparison with >= reserves the terminator: "Software Update (UI)" has 20 characters and
// just fits its 21 bytes.
constexpr bool RowsFit() {
    for (const MenuRowDef& r : kMenuRows)
        if (Length(r.group) >= kMenuGroupLen || Length(r.label) >= kMenuTextLen) return false;
    return true;
}
static_assert(RowsFit(), "every group and label fits its field");
}  // namespace

void InitMenuNova(works* w) {
    // One less than the rows filled below, so stepping through the list wraps before the Load File
    // row.
    w->MenuCount = kMenuCount;
    for (int i = 0; i < kMenuStore; i++) {
        const MenuRowDef& def = kMenuRows[i];
        MenuParRow& row = menuPar[i];
        // Clears all sub-items, so those after the first are left empty and unlocked.
        row = MenuParRow{};
        row.id = def.id;
        snprintf(row.group, sizeof row.group, "%s", def.group);
        snprintf(row.sub[0].text, sizeof row.sub[0].text, "%s", def.label);
        row.sub[0].locked = 0;
        row.sub[0].address = def.address;
        row.count = 1;
    }
    InitNovamenu(w);
}
