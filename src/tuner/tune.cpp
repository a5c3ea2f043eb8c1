#include "tuner/tune.h"

#include "core/log.h"
#include "core/works.h"

// The search strategies are not in this build yet: a tune that is somehow
// started ends at once, so the link goes back to its normal polling.
void TuneTask(works* w) {
    Trace("TuneTask: no search available, tune ended\n");
    w->StatoTune = 0;
}
