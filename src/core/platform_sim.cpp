/*
 * Binds the simulated devices into one Platform record that is built on the first call and
 * returned by reference afterwards.
 */
#include "core/platform_sim.h"

#include "core/runner_sim.h"
#include "display/screen_device.h"
#include "input/gpio_device.h"
#include "input/keyb_device.h"
#include "remote/sound_device.h"
#include "trx/usb_transport.h"

const Platform& SimPlatform() {
    static SimRunner runner;
    // Static like the runner, whose address it keeps.
    static const Platform sim{
        .name = "sim",
        .mirrorLog = true,
        .runner = &runner,
        .screen = &SimScreen(),
        .sound = &SimSound(),
        .makeGpio = MakeSimGpio,
        .makeKeyb = MakeSimKeyb,
        .makeUsb = MakeSimUsbTransport,
    };
    return sim;
}
