#pragma once
// Steps the two audio threads share: opening a device with retries, checking
// an ALSA result.

#include <alsa/asoundlib.h>

#include <functional>

struct works;

// Opens `name` for `stream`, up to kAudioOpenAttempts times kAudioOpenPauseMs
// apart while `wanted` holds; `tracePause` writes the console line before each
// pause (result, attempt). Returns the last ALSA result; *pcm is set on success.
int OpenWithRetries(works* w, snd_pcm_t** pcm, const char* name, snd_pcm_stream_t stream,
                    const std::function<bool()>& wanted, const std::function<void(int, int)>& tracePause);

// True for a good result. A failure is logged as `failFmt` with the ALSA error
// text and written to the console.
bool AlsaOk(int err, const char* failFmt);
