#pragma once
// Named globals shared between threads, outside the record.

#include <atomic>
#include <thread>

// Link state: index of the next command, 2 = waiting for a reply, 3 = decode.
extern std::atomic<int> linearProcessStatus;
extern std::atomic<int> counterrortimeout;  // ms waited for the current reply

extern std::atomic<int> number_ofStep_meter_FWD, number_ofStep_meter_REFL,
    number_ofStep_meter_SWR, number_ofStep_meter_PW;

extern std::atomic<double> PeakDecrement;
extern std::atomic<int> PeakDecrementTime, TimerPeakSec, fattoremedia;
extern std::atomic<double> TIME_LONG_PRESS;

extern std::atomic<int> CntIP, CntNetMask, CntDNS, CntGateway;

extern std::atomic<int> startInitThread;
extern std::atomic<int> waitVYN;

// Thread handles: a handle is joinable exactly when its thread was started.
extern std::thread thrGPIO, thrLin, thrTime, thrKey, thrWsock, thrSer, thrCat, thrCatSer,
    thrFFT, thrLeggi, thrScrivi, thInit, thAggFw, thDebug;
