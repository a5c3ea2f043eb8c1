#include "tuner/memory.h"

#include "core/works.h"

// No tune memory is loaded in this build: nothing is stored near any
// frequency, so the tuner word stays as it is.
void LoadTuneFromMEM(works* w, int antenna) {
    (void)w;
    (void)antenna;
}
