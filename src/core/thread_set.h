#pragma once
// The handles of the record's threads. They are started from several threads
// (start-up, the key dispatcher, the display loop, the alarm recovery, the
// WebSocket server's bank change, the long key action), so a
// handle changes only under `handleMut`; nobody joins while holding it. A
// handle is joinable exactly when its thread was started and not yet taken.

#include <mutex>
#include <thread>

struct ThreadSet {
    std::thread thrGPIO, thrLin, thrTime, thrKey, thrWsock, thrSer, thrCat, thrCatSer, thrFFT, thrLeggi, thrScrivi,
        thInit, thAggFw, thDebug;
    std::mutex handleMut;
};
