#include "tuner/tuneword.h"

#include <chrono>
#include <thread>

#include "core/works.h"

// Taken with one atomic exchange, so two threads never hold it together.
void WaitSemaforoTuneval(works* w) {
    while (w->SemaforoTuneval.exchange(1) != 0)
        std::this_thread::sleep_for(std::chrono::microseconds(1));
}

void StopSemaforoTuneval(works* w) { w->SemaforoTuneval = 0; }
