#pragma once
// Tests that switch remote operation on start the remote-path threads; they
// must be collected before the record they use goes away.

#include <thread>

#include "core/threads.h"
#include "core/works.h"

inline void CollectRemoteThreads(works* w) {
    SetupRecord* s = w->setup;
    for (Flag* sw : {&s->EnableWrite, &s->EnableRead, &s->EnableCAT, &s->EnableFFT}) *sw = '0';
    ThreadSet& th = w->threads;
    for (std::thread* h : {&th.thrFFT, &th.thrCat, &th.thrLeggi, &th.thrScrivi}) {
        std::thread t = TakeThread(w, *h);
        if (t.joinable()) t.join();
    }
}

// The same on leaving a scope.
struct RemoteThreadsStopper {
    works* w;
    ~RemoteThreadsStopper() { CollectRemoteThreads(w); }
};
