// The program the board package installs: the board's devices only.

#include "core/platform_board.h"
#include "core/startup.h"

int main() { return RunController({&BoardPlatform()}); }
