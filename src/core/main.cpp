// The development build: the board's devices or the simulated ones, as
// KARVEL_PLATFORM says.

#include "core/platform_board.h"
#include "core/platform_sim.h"
#include "core/startup.h"

int main() { return RunController({&BoardPlatform(), &SimPlatform()}); }
