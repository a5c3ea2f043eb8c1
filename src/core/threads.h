#pragma once
// Thread start wrappers, remote start/stop and the panel-command mailbox.

#include <thread>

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

// Posts a command for the panel microcontroller into the one-slot mailbox.
// Waits until the mailbox is free; gives up (logged) after a bound so that a
// poster never hangs when no thread serves the mailbox. Returns 1 when posted.
int PostTinyCmd(works* w, unsigned char cmd);
