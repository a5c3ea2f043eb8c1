#pragma once
// Frames to the remote client. Every sender writes its frame whole under
// `wsMut`, so frames of different threads never interleave on the socket;
// all of them drop their data while no client is connected.

#include <cstdint>

struct works;

// Short frames: the status record ("ST"), one CAT message of the
// transceiver ("CA"), one EXT IO status-block payload ("PA"); n data bytes.
void sendWebSockStatusFrame(works* w, const char* data, int n);
void sendWebSockCatFrame(works* w, const char* data, int n);
void sendWebSockSerParFrame(works* w, const char* data, int n);
// The spectrum ("SP" frames): `data` holds the bins, T their number.
void sendWebSockSerSpectrFrame(works* w, const uint8_t* data, int T);
// One audio chunk ("SO"): ChunkSamples interleaved stereo 16-bit frames.
void sendWebSockAudioFrame(works* w, const int16_t* pcm);
