/*
 * Defines the process-wide values that threads share, with the values they hold until start-up
 * code or the settings replace them.
 */
#include "core/globals.h"

std::atomic<int> linearProcessStatus{1};
std::atomic<int> counterrortimeout{0};

std::atomic<int> number_ofStep_meter_FWD{60}, number_ofStep_meter_REFL{60},
    number_ofStep_meter_SWR{60}, number_ofStep_meter_PW{60};

std::atomic<double> PeakDecrement{1.0};
std::atomic<int> PeakDecrementTime{1}, TimerPeakSec{3000}, fattoremedia{2};
std::atomic<double> TIME_LONG_PRESS{0.5};

std::atomic<int> CntIP{3}, CntNetMask{3}, CntDNS{3}, CntGateway{3};

std::atomic<int> startInitThread{0};
std::atomic<int> waitVYN{10};

// These start without a thread; destroying a handle that is still joinable would call
// std::terminate.
std::thread thrGPIO, thrLin, thrTime, thrKey, thrWsock, thrSer, thrCat, thrCatSer, thrFFT,
    thrLeggi, thrScrivi, thInit, thAggFw, thDebug;
