#include "core/threads.h"

#include <pthread.h>

#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include "amp/alarms.h"
#include "amp/link.h"
#include "config/save.h"
#include "config/setup.h"
#include "core/log.h"
#include "core/wake.h"
#include "core/works.h"
#include "display/draw_lock.h"
#include "display/fb.h"
#include "display/ttf.h"
#include "input/gpio.h"
#include "input/keyb.h"
#include "remote/audio.h"
#include "remote/wsocket.h"
#include "system/lan_info.h"
#include "trx/cat_bridge.h"
#include "trx/cat_serial.h"
#include "trx/extio.h"
#include "trx/vynread.h"

namespace {
using Entry = void (*)(works*);
using Handle = std::thread ThreadSet::*;
}  // namespace

std::thread TakeThread(works* w, std::thread& handle) {
    std::lock_guard<std::mutex> lock(w->threads.handleMut);
    return std::move(handle);
}

namespace {
// Runs a thread's body; what escapes it ends this thread only, never the process.
template <class Body>
bool Guarded(const char* name, Body& body) {
    try {
        body();
        return true;
    } catch (const std::exception& e) {
        LogError("%s: thread ended by an unexpected error: %s", name, e.what());
        Trace("%s: thread ended by an unexpected error: %s\n", name, e.what());
    } catch (...) {
        LogError("%s: thread ended by an unexpected error", name);
        Trace("%s: thread ended by an unexpected error\n", name);
    }
    return false;
}

// The alarm that tells a thread without an error exit of its own has stopped.
struct ThreadAlarm {
    Handle handle;
    int alarm;
};
const ThreadAlarm kThreadAlarms[] = {{&ThreadSet::thrLin, kAlarmComm}, {&ThreadSet::thrSer, kAlarmExtIoSilent}};

template <class Body>
bool Launch(std::thread& handle, const char* name, works* w, Body body) {
    std::lock_guard<std::mutex> lock(w->threads.handleMut);
    if (handle.joinable()) return true;  // another starter was quicker
    int alarm = -1;
    for (const ThreadAlarm& a : kThreadAlarms)
        if (&(w->threads.*a.handle) == &handle) alarm = a.alarm;
    try {
        handle = std::thread([name, w, body, alarm]() mutable {
            // Named for ps and /proc: the kernel keeps 15 characters.
            char shown[16];
            snprintf(shown, sizeof shown, "%s", name);
            pthread_setname_np(pthread_self(), shown);
            if (!Guarded(name, body) && alarm >= 0) AddErrore(w, alarm);
        });
        return true;
    } catch (const std::system_error& e) {
        LogError("%s: thread not started: %s", name, e.what());
        Trace("%s: thread not started: %s\n", name, e.what());
        return false;
    }
}

// The remote paths: their thread, switch and the alarm that tells they stopped.
struct RemotePath {
    Handle handle;
    Flag SetupRecord::*sw;
    int alarm;
};
const RemotePath kRemotePaths[] = {
    {&ThreadSet::thrScrivi, &SetupRecord::EnableWrite, kAlarmAudioWrite},
    {&ThreadSet::thrLeggi, &SetupRecord::EnableRead, kAlarmAudioRead},
    {&ThreadSet::thrCat, &SetupRecord::EnableCAT, kAlarmRemoteCat},
    {&ThreadSet::thrFFT, &SetupRecord::EnableFFT, kAlarmRemoteUsb},
};

const RemotePath* RemotePathOf(works* w, const std::thread& handle) {
    for (const RemotePath& p : kRemotePaths)
        if (&(w->threads.*p.handle) == &handle) return &p;
    return nullptr;
}
}  // namespace

bool LaunchThread(std::thread& handle, const char* name, Entry entry, works* w) {
    return Launch(handle, name, w, [entry, w] { entry(w); });
}

void RunRemotePath(works* w, Flag& sw, int alarm, const char* name, Entry entry) {
    auto body = [entry, w] { entry(w); };
    Guarded(name, body);
    if (w->Run == 0) return;
    char on = '1';
    // Switched off, or its own error exit already switched it off and marked it.
    if (!sw.compare_exchange_strong(on, '0')) return;
    AddErrore(w, alarm);
    w->RemoteFail = 1;
    LogError("%s stopped while switched on: remote path marked failed", name);
}

namespace {

// Waiting for a thread (a join, the start of its successor) under the
// drawing lock or the save lock could wait forever for a thread that wants
// the lock, so it is refused there and logged: such a start belongs after
// the locked pass or save.
bool UnderLock(const char* name) {
    const char* lock = DrawLock::Held() ? "drawing" : SaveLockHeld() ? "save" : nullptr;
    if (!lock) return false;
    LogError("%s: not started under the %s lock", name, lock);
    Trace("%s: not started under the %s lock\n", name, lock);
    return true;
}

bool Running(works* w, const std::thread& handle) {
    std::lock_guard<std::mutex> lock(w->threads.handleMut);
    return handle.joinable();
}

// What a start does with the thread of an earlier start still in its handle.
enum class Earlier {
    // It runs until the program ends, or until its switch drops, and then
    // SwitchOnThread collects it: a live one goes on and nothing is started.
    Keep,
    // One pass that ends by itself: it is collected and started afresh.
    Collect,
};

// Starts `entry` when `on`; a thread whose code is not part of this build is
// only reported, and start-up goes on without it.
void StartIf(works* w, bool on, std::thread& handle, const char* name, Entry entry, const char* trace = nullptr,
             Earlier earlier = Earlier::Keep) {
    if (!on) return;
    if (!entry) {
        LogInfo("%s: not available in this build", name);
        return;
    }
    if (UnderLock(name)) return;
    if (earlier == Earlier::Collect) {
        std::thread old = TakeThread(w, handle);
        if (old.joinable()) old.join();
    } else if (Running(w, handle)) {
        return;
    }
    if (trace) Trace("%s", trace);
    if (const RemotePath* p = RemotePathOf(w, handle)) {
        Flag* sw = &(w->setup->*p->sw);
        const int alarm = p->alarm;
        Launch(handle, name, w, [=] { RunRemotePath(w, *sw, alarm, name, entry); });
        return;
    }
    LaunchThread(handle, name, entry, w);
}

bool On(const Flag& f) { return IsOn(f); }

// The threads that run while their switch is '1', with their handle and start
// wrapper. The WebSocket server runs until the program ends once started: its
// switch only decides whether it is started.
struct SwitchedThread {
    Flag SetupRecord::*sw;
    Handle handle;
    Entry start;
    const char* name;
    bool endsWithSwitch;
};
const SwitchedThread kSwitched[] = {
    {&SetupRecord::EnableSerial, &ThreadSet::thrSer, StartThreadVYN, "Serial", true},
    {&SetupRecord::EnableCAT, &ThreadSet::thrCat, StartThreadCAT, "Cat", true},
    {&SetupRecord::EnableFFT, &ThreadSet::thrFFT, StartVynReadFFT, "VYNRead", true},
    {&SetupRecord::EnableRead, &ThreadSet::thrLeggi, StartThreadAudioRead, "th_leggi", true},
    {&SetupRecord::EnableWrite, &ThreadSet::thrScrivi, StartThreadAudioWrite, "th_scrivi", true},
    {&SetupRecord::EnableCatSerial, &ThreadSet::thrCatSer, StartThreadCATserial, "CatSerial", true},
    {&SetupRecord::WebSocket, &ThreadSet::thrWsock, StartThreadSoket, "Wsocket", false},
};
}  // namespace

void StartThreadGPIO(works* w) { StartIf(w, On(w->setup->EnableGPIO), w->threads.thrGPIO, "GPIO", GPIO); }

void StartThreadKeyb(works* w) { StartIf(w, On(w->setup->EnableKeyb), w->threads.thrKey, "keyb", keyb); }

void StartThreadLinear(works* w) { StartIf(w, On(w->setup->EnableLinear), w->threads.thrLin, "Linear", Linear); }

void StartThreadSoket(works* w) {
    StartIf(w, On(w->setup->WebSocket), w->threads.thrWsock, "Wsocket", Wsocket, ">>>>>>>>>> SOCKET SERVER start\n");
}

void StartThreadVYN(works* w) {
    StartIf(w, On(w->setup->EnableSerial), w->threads.thrSer, "Serial", Serial, "VYNread start\n");
}

void StartThreadCAT(works* w) { StartIf(w, On(w->setup->EnableCAT), w->threads.thrCat, "Cat", Cat, "Cat.c start\n"); }

// Loading the bank at start-up may have started it already; that run goes on.
void StartThreadCATserial(works* w) {
    StartIf(w, On(w->setup->EnableCatSerial), w->threads.thrCatSer, "CatSerial", CatSerial);
}

void StartVynReadFFT(works* w) { StartIf(w, On(w->setup->EnableFFT), w->threads.thrFFT, "VYNRead", VYNRead); }

void StartThreadAudioRead(works* w) {
    StartIf(w, On(w->setup->EnableRead), w->threads.thrLeggi, "th_leggi", th_leggi, "Th_leggi start\n");
}

void StartThreadAudioWrite(works* w) {
    StartIf(w, On(w->setup->EnableWrite), w->threads.thrScrivi, "th_scrivi", th_scrivi, "Th_scrivi start\n");
}

void StartThreadLANinfo(works* w) {
    StartIf(w, true, w->threads.thDebug, "LANInfoThread", LANInfoThread, nullptr, Earlier::Collect);
}

void StartThreadAggFW(works* w) {
    StartIf(w, true, w->threads.thAggFw, "AggFWThread", AggFWThread, nullptr, Earlier::Collect);
}

bool SwitchOnThread(works* w, std::atomic<char>& sw) {
    const SwitchedThread* t = nullptr;
    for (const SwitchedThread& s : kSwitched)
        if (&(w->setup->*s.sw) == &sw) t = &s;
    if (!t) {
        LogError("no thread runs under this switch");
        return false;
    }
    if (UnderLock(t->name)) return false;
    char off = '0';
    if (!t->endsWithSwitch) {
        // A server still running from an earlier start goes on.
        if (!sw.compare_exchange_strong(off, '1')) return false;
        t->start(w);
        return true;
    }
    std::thread old;
    {
        std::lock_guard<std::mutex> lock(w->threads.handleMut);
        if (sw != '0') return false;
        old = std::move(w->threads.*t->handle);
    }
    if (old.joinable()) old.join();
    // Someone else may have switched it on while the old thread ended.
    if (!sw.compare_exchange_strong(off, '1')) return false;
    t->start(w);
    return true;
}

void StartThreadCommRemote(works* w) {
    w->RemoteFail = 0;
    SetupRecord* s = w->setup;
    for (Flag* sw : {&s->EnableWrite, &s->EnableRead, &s->EnableCAT, &s->EnableFFT}) SwitchOnThread(w, *sw);
    writeSetup(w);
    PostTinyCmd(w, 0x95);
}

void ExitThreadRemote(works* w) {
    w->setup->EnableWrite = '0';
    w->setup->EnableRead = '0';
    w->setup->EnableCAT = '0';
    w->setup->EnableFFT = '0';
    Pause(w, 500);
    for (int code : {kAlarmAudioRead, kAlarmAudioWrite, kAlarmRemoteUsb, kAlarmRemoteCat}) DeleteErrore(w, code);
    writeSetup(w);
    PostTinyCmd(w, 0xA5);
    Trace(">>>>>>>>>>>>>>>>>>>>>>>>> REMOTE STOP \n");
}

void LoadThread(works* w) {
    int counter = w->waitVYN;
    bool posted = false;
    while (w->startInitThread != 0 && w->Run) {
        Pause(w, 1000);
        char text[32];
        snprintf(text, sizeof text, "Loading ...%2d", counter);
        if (!posted && counter <= 4) {
            PostTinyCmd(w, 0xB5);
            posted = true;
        }
        if (w->fb) {
            DrawLock lock(w);
            // Once the splash has ended, the screen belongs to what follows it.
            if (w->startInitThread != 0) {
                fbSetBack(w->fb);
                putString(9, 300, 400, text, 255, 255, 255, w->fb, 0, 0, 0, 0);
                fbRealize(w->fb);
            }
        }
        counter--;
        Trace("Time %s..\n", text);
    }
    PostTinyCmd(w, 0xB5);
    w->LoadDone = 1;
}
