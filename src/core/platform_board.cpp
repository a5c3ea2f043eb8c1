/*
 * Binds the board's devices into a single Platform record, built on the first call and shared by
 * later ones.
 */
#include "core/platform_board.h"

#include "core/shell_runner.h"
#include "display/screen_device.h"
#include "input/gpio_device.h"
#include "input/keyb_device.h"
#include "remote/sound_device.h"
#include "trx/usb_transport.h"

const Platform& BoardPlatform() {
    static ShellRunner runner;
    // The record keeps the runner's address, so the runner is static too.
    static const Platform board{
        .name = "board",
        .mirrorLog = false,
        .runner = &runner,
        .screen = &BoardScreen(),
        .sound = &BoardSound(),
        .makeGpio = MakeBoardGpio,
        .makeKeyb = MakeBoardKeyb,
        .makeUsb = MakeBoardUsbTransport,
    };
    return board;
}
