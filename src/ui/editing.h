#pragma once
// Editing of the settings rows, the memory-table cells and address octets,
// with the service actions of the settings list.

#include <atomic>
#include <cstdint>

struct works;

// Edit actions of the Edit screen.
constexpr int kEditEnter = 0, kEditMinus = 1, kEditPlus = 2, kEditLeft = 3, kEditRight = 4;

// Acts on the settings row MenuRow; returns 1 when the key should repeat while held.
int ModifyParameter(works* w, int action);

// Steps an address octet (actions 1, 2) or moves the cursor (3, 4); returns the new cursor.
int ModifyIP(int action, int cursor, std::atomic<uint8_t>* octets);

// One step of column AntCol of row AntRow of the band table: down 1 lowers,
// 0 raises. Returns 1 when the key should repeat while held: on the drive
// power, not on the switches and the short wrapping ranges.
int ModifytabAntenna(works* w, int down);
