#pragma once
// The conductor of the process: start-up in a fixed order, the run, and the
// orderly shutdown.

#include <initializer_list>

struct Platform;
struct works;

// Start-up step for the remote paths: when any of them is switched on, all
// four are switched off and on again, and RemoteOn is set.
void StartRemotePaths(works* w);

// Creates the Opus encoder and decoder when AudioCompress is above 0; if
// either cannot be made (or the bit rate is refused) neither is kept and
// AudioCompress becomes 0: audio travels raw.
void SetupOpus(works* w);

// Runs the whole life of the controller on the platform that KARVEL_PLATFORM
// names among those the program was built with; returns the process exit status.
int RunController(std::initializer_list<const Platform*> built);
