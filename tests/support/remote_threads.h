#pragma once
// For tests that start the remote threads through the start wrappers: on
// leaving the scope their switches drop and their handles are joined, before
// the record they use goes away.

#include <thread>

#include "core/globals.h"
#include "core/threads.h"
#include "core/works.h"

struct RemoteThreadsStopper {
    works* w;
    ~RemoteThreadsStopper() {
        for (Flag* sw : {&w->setup->EnableWrite, &w->setup->EnableRead, &w->setup->EnableCAT, &w->setup->EnableFFT})
            *sw = '0';
        for (std::thread* handle : {&thrScrivi, &thrLeggi, &thrCat, &thrFFT}) {
            std::thread t = TakeThread(*handle);
            if (t.joinable()) t.join();
        }
    }
};
