#pragma once
// The far end of a serial port for a test: a pseudo-terminal whose device
// side is linked at a device path of a scratch root, where the code under
// test opens it.

#include <string>

#include "support/temp_root.h"

// The master descriptor, or -1 (with a failed expectation) when no
// pseudo-terminal could be had. An earlier link at the path is replaced.
int OpenPtyPeer(const TempRoot& root, const std::string& devicePath);
