/*
 * Picks the simulated GPIO for Sim, otherwise the board's, returned not yet opened.
 */
#include "core/platform.h"
#include "input/gpio_device.h"

std::unique_ptr<GpioDevice> MakeSelectedGpio() {
    return CurrentPlatform() == PlatformKind::Sim ? MakeSimGpio() : MakeBoardGpio();
}
