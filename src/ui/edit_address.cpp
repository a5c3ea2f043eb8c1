// The address rows of the settings list: an IPv4 address stepped octet by
// octet, with a cursor on the octet being changed.

#include <atomic>

#include "config/network.h"
#include "core/log.h"
#include "core/works.h"
#include "ui/edit_rows.h"
#include "ui/editing.h"
#include "ui/long_action.h"
#include "ui/menu.h"

namespace {
constexpr int kOctets = 4;

// All four addresses go to the interface file at once, whichever row is open.
void SaveAddresses(works* w) {
    if (SaveLanParam(w) != 0) LogError("network settings: the address was not applied");
}
}  // namespace

int ModifyIP(int action, int cursor, std::atomic<uint8_t>* octets) {
    switch (action) {
    case kEditMinus:
    case kEditPlus:
        // A cursor off the address changes nothing rather than a byte beside it.
        if (!octets || cursor < 0 || cursor >= kOctets) return cursor;
        octets[cursor] = uint8_t(octets[cursor] + (action == kEditPlus ? 1 : -1));
        return cursor;
    // Moves wrap at both ends; a cursor off the address comes back onto it.
    case kEditLeft:
        return cursor <= 0 || cursor >= kOctets ? kOctets - 1 : cursor - 1;
    case kEditRight:
        return cursor < 0 || cursor >= kOctets - 1 ? 0 : cursor + 1;
    default:
        return cursor;
    }
}

int EditAddressRow(works* w, int row, int action) {
    if (action == kEditEnter) {
        // The save restarts the network and waits for it: the keys pressed
        // meanwhile act when it is done.
        RunLongAction(w, BusyKeys::kKeep, SaveAddresses);
        return 0;
    }
    std::atomic<int>* cursor = AddressCursorOf(w, row);
    if (!cursor) return 0;
    *cursor = ModifyIP(action, *cursor, AddressOctets(w, row));
    return 1;
}
