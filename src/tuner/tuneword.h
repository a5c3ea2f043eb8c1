#pragma once
// The tuner word and the semaphore that guards it.

#include <cstdint>

struct works;

void WaitSemaforoTuneval(works* w);
void StopSemaforoTuneval(works* w);
