#pragma once
// Small readers of the shared record for assertions.

#include <vector>

#include "amp/ring.h"
#include "core/threads.h"
#include "core/works.h"

// Takes every queued amplifier command, oldest first.
inline std::vector<int> Drain(works* w) {
    std::vector<int> out;
    int c;
    while (TakeCmdLinear(w, &c)) out.push_back(c);
    return out;
}

// The active alarm codes in the order they were raised.
inline std::vector<int> Alarms(works* w) { return {w->ListaErrori, w->ListaErrori + w->NumErrori}; }

// Queues `index` until the ring refuses it; returns how many were queued.
inline int FillRing(works* w, int index) {
    int n = 0;
    while (n < kCmdRingSize && IncPNTIn_CMDLinear(index, w)) n++;
    return n;
}

// A network save starts the connection check on the record; it must end
// before the record does.
inline void JoinConnectionCheck(works* w) {
    if (std::thread t = TakeThread(w, w->threads.thDebug); t.joinable()) t.join();
}
