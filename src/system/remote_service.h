#pragma once
// The remote service access to the board: the marker goes, then the
// board's remote-service shell runs until it returns.

struct works;

// Blocks the caller until /opt/sshshell returns; the 1 s pause before it
// ends early when the controller stops.
void RemoteConnection(works* w);
