#pragma once
// What the two CAT threads keep: the serial CAT link's exchange and the
// bridge's hold on the transceiver's CAT port.

#include <atomic>

struct CatSerialState {
    // 3 = send the request, 2 = collect the reply, 1 = decode the reply.
    std::atomic<int> catProcessStatus{3};
    // Opcode of the request whose reply is awaited (3), 0 when none.
    std::atomic<int> lastCommandSent{0};
    // Milliseconds waited without a byte since the request was written.
    std::atomic<int> counterimeoutCAT{0};
};

struct CatBridgeState {
    // 1 while the bridge thread owns an open, answering port (catFD).
    std::atomic<int> status_cat{0};
};
