#pragma once
// The configuration steps of the playback thread (remote/audio.h).

#include <alsa/asoundlib.h>

struct works;

// Hardware parameters: resampling, interleaved S16_LE stereo at AudioRate,
// AudioBuffers periods in a buffer of AudioBuffers x 4 playback periods.
bool ConfigurePlaybackHw(works* w, snd_pcm_t* pcm);
// Software parameters: start threshold, minimum room; queue positions to 0.
bool ConfigurePlaybackSw(works* w, snd_pcm_t* pcm);
// The playback queue, zero-filled; freed when the device closes.
bool AllocatePlaybackRing(works* w);
void FreePlaybackRing(works* w);
