#pragma once
// The transceiver's CAT port: discovery by probing and the bridge that
// forwards its messages to the remote client.

struct works;

// Probes every "/dev/QUEXCAT*" with "DT;"; 0 and catFD set when one answered
// "DT001;", -1 otherwise.
int VerifyCAT(works* w);
// The bridge thread.
void Cat(works* w);
// Stops the bridge state: closes the port, raises alarm 20, marks the remote
// path failed. Also called when a client's CAT write fails.
void ExitCAT(works* w);
// 0: everything remote operation needs is present; 1: the transceiver is not
// on the USB bus; 2: its CAT port did not answer; 3: no USB sound device.
int Find_Remote_Settings(works* w);
// USB sound devices of the transceiver's kind; 0 when they cannot be counted.
int VerifyAudioVYN(works* w);
// Attached USB devices of the sound device's vendor, each listed on stderr.
int Get_AudioVYN(works* w);
