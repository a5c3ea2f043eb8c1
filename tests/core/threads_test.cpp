// Starting threads: a creation the system refuses, and the restart of a
// remote thread that was switched off.

#include "core/threads.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "amp/alarms.h"
#include "config/save.h"
#include "config/setup.h"
#include "core/works.h"
#include "display/draw_lock.h"
#include "support/process.h"
#include "support/remote_threads.h"
#include "support/temp_root.h"

namespace {

// While it lives, the system refuses to create threads: the default stack of
// a new thread is larger than the address space.
class RefuseThreads {
public:
    RefuseThreads() {
        pthread_getattr_default_np(&saved_);
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        // Nearly the whole address space, on 32-bit boards as on 64-bit hosts.
        pthread_attr_setstacksize(&huge, SIZE_MAX & ~size_t(0xFFFFF));
        ok_ = pthread_setattr_default_np(&huge) == 0;
        pthread_attr_destroy(&huge);
    }
    ~RefuseThreads() {
        pthread_setattr_default_np(&saved_);
        pthread_attr_destroy(&saved_);
    }
    bool ok() const { return ok_; }

private:
    pthread_attr_t saved_;
    bool ok_ = false;
};

TEST(ThreadStart, ARefusedThreadIsLoggedAndTheCallerGoesOn) {
    TestWorks w;
    w->setup->EnableLinear = '1';
    testing::internal::CaptureStderr();
    {
        RefuseThreads refuse;
        ASSERT_TRUE(refuse.ok());
        StartThreadLinear(w.get());
        EXPECT_FALSE(w->threads.thrLin.joinable()) << "shutdown must not join a thread that never ran";
        std::thread probe;
        EXPECT_FALSE(LaunchThread(
            probe, "probe", [](works*) {}, w.get()));
        EXPECT_FALSE(probe.joinable());
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Linear: thread not started"), std::string::npos) << err;

    // Once threads can be made again, the same start works (the link ends at once without Run).
    w->Run = 0;
    StartThreadLinear(w.get());
    ASSERT_TRUE(w->threads.thrLin.joinable());
    TakeThread(w.get(), w->threads.thrLin).join();
}

// What escapes a thread's body is logged with the thread's name and ends that
// thread alone; a thread with an alarm of its own raises it.
TEST(ThreadStart, WhatEscapesAThreadEndsOnlyThatThread) {
    struct Case {
        const char* name;
        std::thread ThreadSet::*handle;
        void (*entry)(works*);
        const char* said;
        int alarm;
    } const cases[] = {
        {"Linear", &ThreadSet::thrLin, [](works*) { throw std::bad_alloc(); },
         "Linear: thread ended by an unexpected error: std::bad_alloc", 4},
        {"Serial", &ThreadSet::thrSer, [](works*) { throw std::runtime_error("no port"); },
         "Serial: thread ended by an unexpected error: no port", 8},
        {"probe", nullptr, [](works*) { throw 7; }, "probe: thread ended by an unexpected error\n", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorks w;
        w->StatoCP = 0;  // alarms count
        std::thread probe;
        std::thread& handle = c.handle ? w->threads.*c.handle : probe;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(LaunchThread(handle, c.name, c.entry, w.get()));
        TakeThread(w.get(), handle).join();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.said), std::string::npos) << err;
        if (c.alarm >= 0) {
            EXPECT_EQ(ExistError(w.get(), c.alarm), 1);
        }
        EXPECT_EQ(w->NumErrori.load(), c.alarm >= 0 ? 1 : 0);
    }
}

// A remote thread that was switched off may still be inside a read with a
// time-out; it looks at its switch when the read ends.
void OldRemoteThread(Flag& sw, std::atomic<bool>& ended) {
    WaitUntil([&] { return sw == '1'; }, 300);
    while (sw == '1') std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ended = true;
}

TEST(ThreadStart, RemoteRestartCollectsTheOldThreadBeforeSwitchingOn) {
    struct Case {
        const char* name;
        void (*restart)(works*);
    } const cases[] = {
        {"remote paths on", StartThreadCommRemote},
        {"error key",
         [](works* w) {
             w->RemoteOn = 1;
             w->RemoteFail = 1;
             GestErroreRemote(w);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempRoot root;
        TestWorks w;
        RemoteThreadsStopper stopper{w.get()};
        readSetup(w.get());
        Flag& sw = w->setup->EnableCAT;
        std::atomic<bool> ended{false};
        w->threads.thrCat = std::thread(OldRemoteThread, std::ref(sw), std::ref(ended));
        c.restart(w.get());
        EXPECT_TRUE(ended) << "the old thread saw its switch on again and ran on";
        EXPECT_EQ(sw, '1');
        // The handle now holds the bridge started afresh; switched off, it ends.
        EXPECT_TRUE(w->threads.thrCat.joinable());
        sw = '0';
        if (w->threads.thrCat.joinable()) TakeThread(w.get(), w->threads.thrCat).join();
        CollectRemoteThreads(w.get());
    }
}

// A start under the drawing lock or the save lock could wait for a thread
// that waits for the lock (a join, or the thread that was still there):
// every way to start a thread refuses it there, logs it, and works once the
// lock is released.
TEST(ThreadStart, NothingStartsOrJoinsUnderTheDrawingOrSaveLock) {
    TempRoot root;
    TestWorks w;
    readSetup(w.get());
    w->Run = 1;
    Flag& sw = w->setup->EnableSerial;
    const struct {
        const char* name;
        std::function<void()> start;
        char switchAfter;
    } starts[] = {
        {"switched on", [&] { SwitchOnThread(w.get(), sw); }, '0'},
        {"start wrapper",
         [&] {
             sw = '1';
             StartThreadVYN(w.get());
         },
         '1'},
    };
    const struct {
        const char* name;
        std::function<void(const std::function<void()>&)> under;
    } locks[] = {
        {"drawing",
         [&](const std::function<void()>& f) {
             DrawLock lock(w.get());
             f();
         }},
        {"save",
         [](const std::function<void()>& f) {
             UnderSaveLock([&] {
                 f();
                 return true;
             });
         }},
    };
    for (const auto& l : locks)
        for (const auto& c : starts) {
            SCOPED_TRACE(std::string(l.name) + ", " + c.name);
            sw = '0';
            testing::internal::CaptureStderr();
            l.under(c.start);
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_FALSE(w->threads.thrSer.joinable());
            EXPECT_EQ(sw, c.switchAfter);
            EXPECT_NE(err.find("Serial: not started under the " + std::string(l.name) + " lock"), std::string::npos)
                << err;
        }
    sw = '0';
    EXPECT_TRUE(SwitchOnThread(w.get(), sw)) << "without the lock it starts";
    EXPECT_TRUE(w->threads.thrSer.joinable());
    sw = '0';
    TakeThread(w.get(), w->threads.thrSer).join();
}

// What the body of a remote-path thread leaves behind when its entry returns.
TEST(RemotePath, AThreadThatStopsOnItsOwnIsMarkedForTheErrorKey) {
    struct Case {
        const char* name;
        void (*entry)(works*);
        int run;
        bool marked;
    } const cases[] = {
        {"stopped while switched on", [](works*) {}, 1, true},
        {"switched off", [](works* w) { w->setup->EnableCAT = '0'; }, 1, false},
        {"its own error exit",
         [](works* w) {
             w->setup->EnableCAT = '0';
             w->RemoteFail = 1;
         },
         1, true},
        {"program ending", [](works*) {}, 0, false},
        {"an exception escapes it", [](works*) { throw std::bad_alloc(); }, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempRoot root;
        TestWorks w;
        readSetup(w.get());
        w->StatoCP = 0;  // the amplifier's protection handshake is done: alarms count
        w->Run = c.run;
        w->setup->EnableCAT = '1';
        testing::internal::CaptureStderr();
        RunRemotePath(w.get(), w->setup->EnableCAT, 20, "Cat", c.entry);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(w->RemoteFail, c.marked ? 1 : 0);
        EXPECT_EQ(w->setup->EnableCAT, c.run ? '0' : '1');
        // The guard raises the alarm only where the thread's own exit did not run.
        EXPECT_EQ(ExistError(w.get(), 20), c.marked && c.entry != cases[2].entry ? 1 : 0);
    }
}

// The error key after a stopped remote path: every switched-off path is
// started again, once; a key with no new failure since restarts nothing.
// The restarted paths are the real ones, which may stop again at once here
// (no audio device), so the restart is read off the thread handles.
TEST(RemotePath, TheErrorKeyRestartsTheStoppedPathsOnce) {
    TempRoot root;
    TestWorks w;
    readSetup(w.get());
    SetupRecord* s = w->setup;
    w->StatoCP = 0;
    w->Run = 1;
    w->RemoteOn = 1;
    for (Flag* sw : {&s->EnableWrite, &s->EnableRead, &s->EnableCAT, &s->EnableFFT}) *sw = '1';
    testing::internal::CaptureStderr();
    RunRemotePath(w.get(), s->EnableRead, 9, "th_leggi", [](works*) {});
    ASSERT_EQ(w->RemoteFail, 1);
    s->EnableFFT = '0';  // and one switched off by hand
    EXPECT_EQ(GPIO_Errori(w.get()), 1);
    EXPECT_TRUE(w->threads.thrLeggi.joinable()) << "the stopped path";
    EXPECT_TRUE(w->threads.thrFFT.joinable()) << "the path switched off by hand";
    EXPECT_FALSE(w->threads.thrScrivi.joinable()) << "a running path is left alone";
    EXPECT_FALSE(w->threads.thrCat.joinable()) << "a running path is left alone";
    EXPECT_EQ(s->EnableWrite, '1');
    EXPECT_EQ(s->EnableCAT, '1');

    // The restarted paths switched off by hand: no failure for the next key.
    CollectRemoteThreads(w.get());
    w->RemoteFail = 0;
    AddErrore(w.get(), 17);  // something for the key to act on
    GPIO_Errori(w.get());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s->EnableRead, '0') << "restarted without a new failure";
    EXPECT_FALSE(w->threads.thrLeggi.joinable());
    size_t n = 0;
    for (size_t at = err.find(">>> RESTART REMOTE!"); at != std::string::npos;
         at = err.find(">>> RESTART REMOTE!", at + 1))
        ++n;
    EXPECT_EQ(n, 1u) << err;
    CollectRemoteThreads(w.get());
}
}  // namespace
