#pragma once
// Thread start wrappers, remote start/stop and the splash countdown.

#include <thread>

#include "core/panel_mailbox.h"

struct works;

// Moves a thread handle out under the handle lock, so it can be joined
// without racing a starter.
std::thread TakeThread(std::thread& handle);

void StartThreadLinear(works* w);
void StartThreadSoket(works* w);
void StartThreadVYN(works* w);
void StartThreadCAT(works* w);
void StartThreadCATserial(works* w);
void StartVynReadFFT(works* w);
void StartThreadAudioRead(works* w);
void StartThreadAudioWrite(works* w);
void StartThreadLANinfo(works* w);
void StartThreadCommRemote(works* w);
void ExitThreadRemote(works* w);
void LoadThread(works* w);
