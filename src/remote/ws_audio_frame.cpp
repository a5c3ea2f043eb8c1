#include "remote/ws_frames.h"

#include "core/works.h"

// No remote audio in this build: every chunk is dropped.
void sendWebSockAudioFrame(works* w, const int16_t* pcm) { (void)w, (void)pcm; }
