#pragma once
// The transceiver's own USB device (its sample stream). The board asks
// libusb; the simulation reads the list of plugged devices.

#include <cstdint>

struct works;

// Build-time identity of the transceiver's USB device.
constexpr uint16_t kVynUsbVendor = 0x1209;
constexpr uint16_t kVynUsbProduct = 0x7a55;

// Whether a device with the transceiver's vendor and product ids is attached.
// False when the USB library cannot be used.
bool VynOnUsb(works* w);

// The maker's receivers share the vendor id; the stream refuses them.
constexpr uint16_t kR2UsbProduct = 0x7a56;
constexpr uint16_t kR1UsbProduct = 0x7a57;
