#pragma once
// The simulation's implementations of the seams (the simulation library):
// every device under KARVEL_ROOT, the board's commands as the root's scripts.

#include "core/platform.h"

const Platform& SimPlatform();
