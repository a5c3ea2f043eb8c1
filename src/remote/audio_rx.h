#pragma once
// The receive side of remote audio: the WebSocket server hands every "SO"
// payload of the client to the playback queue, and the playback thread takes
// it out period by period. Every chunk is played at most once: a queue that
// runs dry plays silence and collects BufferingChunks chunks again before it
// plays on, so the delay returns to the pre-buffer's depth after a pause.

#include <cstdint>

struct works;

// Queues one received chunk (an Opus packet, or raw PCM when compression is
// off) for the playback device; dropped unless playback is wanted and ready
// and the transceiver reports remote audio on.
void ReceiveRemoteAudio(works* w, const uint8_t* data, int n);
// Back to pre-buffering: PlayPrebuffer = -BufferingChunks, PlayWriteIdx =
// PlayReadPos = 0, nothing queued. On a new authenticated client and whenever
// the transceiver reports remote audio off.
void ResetPlaybackQueue(works* w);

// The next period for the device (kPeriodSize stereo frames) into `period`:
// from the queue while it plays, silence otherwise. Returns the queue
// position it came from, or -1 for silence.
int NextPlaybackPeriod(works* w, uint8_t* period);
// The period taken from `pos` reached the device: it is not played again.
void PlaybackPeriodDone(works* w, int pos);
