#include "core/threads.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "amp/alarms.h"
#include "amp/link.h"
#include "config/setup.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/works.h"
#include "display/draw_lock.h"
#include "display/fb.h"
#include "display/ttf.h"

namespace {
using Entry = void (*)(works*);
// Thread handles are started from several threads (start-up, the key
// dispatcher, the display loop, the alarm recovery); one lock keeps two
// starters from racing on a handle. Nobody joins while holding it.
std::mutex handleMut;
}  // namespace

std::thread TakeThread(std::thread& handle) {
    std::lock_guard<std::mutex> lock(handleMut);
    return std::move(handle);
}

namespace {

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Starts `entry` when `on`; a thread whose code is not part of this build is
// only reported, and start-up goes on without it.
void StartIf(works* w, bool on, std::thread& handle, const char* name, Entry entry,
             const char* trace = nullptr) {
    if (!on) return;
    if (!entry) {
        LogInfo("%s: not available in this build", name);
        return;
    }
    // A switched-off thread ends by itself; collect it before starting afresh.
    std::thread old = TakeThread(handle);
    if (old.joinable()) old.join();
    std::lock_guard<std::mutex> lock(handleMut);
    if (handle.joinable()) return;  // another starter was quicker
    if (trace) Trace("%s", trace);
    handle = std::thread(entry, w);
}

bool On(const Flag& f) { return IsOn(f); }
}  // namespace

void StartThreadLinear(works* w) { StartIf(w, On(w->setup->EnableLinear), thrLin, "Linear", Linear); }

void StartThreadSoket(works* w) {
    StartIf(w, On(w->setup->WebSocket), thrWsock, "Wsocket", nullptr,
            ">>>>>>>>>> SOCKET SERVER start\n");
}

void StartThreadVYN(works* w) {
    StartIf(w, On(w->setup->EnableSerial), thrSer, "Serial", nullptr, "VYNread start\n");
}

void StartThreadCAT(works* w) { StartIf(w, On(w->setup->EnableCAT), thrCat, "Cat", nullptr, "Cat.c start\n"); }

void StartThreadCATserial(works* w) {
    StartIf(w, On(w->setup->EnableCatSerial), thrCatSer, "CatSerial", nullptr);
}

void StartVynReadFFT(works* w) { StartIf(w, On(w->setup->EnableFFT), thrFFT, "VYNRead", nullptr); }

void StartThreadAudioRead(works* w) {
    StartIf(w, On(w->setup->EnableRead), thrLeggi, "th_leggi", nullptr, "Th_leggi start\n");
}

void StartThreadAudioWrite(works* w) {
    StartIf(w, On(w->setup->EnableWrite), thrScrivi, "th_scrivi", nullptr, "Th_scrivi start\n");
}

void StartThreadLANinfo(works* w) { StartIf(w, true, thDebug, "LANInfoThread", nullptr); }

void StartThreadCommRemote(works* w) {
    w->RemoteFail = 0;
    struct {
        Flag& flag;
        Entry start;
    } const paths[] = {{w->setup->EnableWrite, StartThreadAudioWrite},
                       {w->setup->EnableRead, StartThreadAudioRead},
                       {w->setup->EnableCAT, StartThreadCAT},
                       {w->setup->EnableFFT, StartVynReadFFT}};
    for (const auto& p : paths) {
        if (p.flag == '0') {
            p.flag = '1';
            p.start(w);
        }
    }
    writeSetup(w);
    PostTinyCmd(w, 0x95);
}

void ExitThreadRemote(works* w) {
    w->setup->EnableWrite = '0';
    w->setup->EnableRead = '0';
    w->setup->EnableCAT = '0';
    w->setup->EnableFFT = '0';
    Pause(500);
    for (int code : {9, 10, 5, 20}) DeleteErrore(w, code);
    writeSetup(w);
    PostTinyCmd(w, 0xA5);
    Trace(">>>>>>>>>>>>>>>>>>>>>>>>> REMOTE STOP \n");
}

void LoadThread(works* w) {
    int counter = waitVYN;
    bool posted = false;
    while (startInitThread != 0) {
        Pause(1000);
        char text[32];
        snprintf(text, sizeof text, "Loading ...%2d", counter);
        if (!posted && counter <= 4) {
            PostTinyCmd(w, 0xB5);
            posted = true;
        }
        if (w->fb) {
            DrawLock lock(w);
            // Once the splash has ended, the screen belongs to what follows it.
            if (startInitThread != 0) {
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
