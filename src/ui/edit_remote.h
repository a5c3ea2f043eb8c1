#pragma once
// The test of the remote links that the remote-operation row runs before it
// offers remote operation. The transceiver links provide it; until a probe is
// installed the switch to remote operation is refused.

struct works;

// 0: the remote links are usable; 1: the transceiver is not on the USB bus;
// 2: its CAT port did not answer; 3: no USB sound device of the expected kind.
using RemoteProbe = int (*)(works* w);

// Installs the record's probe (null removes it). Safe to call from any thread.
void SetRemoteProbe(works* w, RemoteProbe probe);
