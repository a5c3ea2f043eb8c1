#pragma once
// The receive side of remote audio: the WebSocket server hands every "SO"
// payload of the client to the playback queue.

#include <cstdint>

struct works;

// Queues one received chunk (an Opus packet, or raw PCM when compression is
// off) for the playback device; dropped unless playback is wanted and ready
// and the transceiver reports remote audio on.
void ReceiveRemoteAudio(works* w, const uint8_t* data, int n);
// Back to pre-buffering: PlayPrebuffer = -BufferingChunks, PlayWriteIdx =
// PlayReadPos = 0. On a new authenticated client and whenever the transceiver
// reports remote audio off.
void ResetPlaybackQueue(works* w);
