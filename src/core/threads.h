#pragma once
// Thread start wrappers, remote start/stop and the splash countdown.

#include <atomic>
#include <thread>

#include "core/panel_mailbox.h"

struct works;

// Moves a thread handle of the record's ThreadSet out under its handle lock,
// so it can be joined without racing a starter.
std::thread TakeThread(works* w, std::thread& handle);

// Starts `entry` into an empty `handle`. A thread the system refuses to
// create is logged and the caller goes on without it: the handle stays
// empty, so shutdown does not join it. Returns whether the thread runs.
bool LaunchThread(std::thread& handle, const char* name, void (*entry)(works*), works* w);

// The body of a remote-path thread (audio write, audio read, CAT, USB
// stream): runs `entry`; when it returns on its own while its switch still
// reads '1' and the program runs, the path is marked stopped as its error
// exits do: switch '0', `alarm` raised, RemoteFail set, so that the error key
// restarts it.
void RunRemotePath(works* w, std::atomic<char>& sw, int alarm, const char* name, void (*entry)(works*));

void StartThreadGPIO(works* w);
void StartThreadKeyb(works* w);
void StartThreadLinear(works* w);
void StartThreadSoket(works* w);
void StartThreadVYN(works* w);
void StartThreadCAT(works* w);
void StartThreadCATserial(works* w);
void StartVynReadFFT(works* w);
void StartThreadAudioRead(works* w);
void StartThreadAudioWrite(works* w);
void StartThreadLANinfo(works* w);
void StartThreadAggFW(works* w);
void StartThreadCommRemote(works* w);
void ExitThreadRemote(works* w);
void LoadThread(works* w);

// Switches on a thread that runs while its setup switch is '1' (EnableSerial,
// EnableCAT, EnableFFT, EnableRead, EnableWrite, EnableCatSerial) and starts
// it. The thread of the previous run is joined first, while the switch still
// reads '0', so it ends instead of seeing '1' again and running on. The
// WebSocket switch starts the server only when none runs (it runs until the
// program ends). This is the one way to switch such a thread on; the start
// wrappers leave a thread that still runs alone. Returns false when the
// switch was not '0' (nothing is done), names no such thread, or the caller
// holds the drawing lock or the save lock (refused and logged: the join could
// wait for a thread that waits for that lock).
bool SwitchOnThread(works* w, std::atomic<char>& sw);
