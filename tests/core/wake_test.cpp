// The display loop's wake-up: the wait it sleeps its period in, and the
// links that cut that sleep short when they bring a new frequency.

#include "core/wake.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "amp/alarms.h"
#include "amp/decoder.h"
#include "support/process.h"
#include "support/temp_root.h"
#include "trx/cat_serial.h"
#include "trx/extio.h"

namespace {
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(Wake, ReturnsWhenWokenAndOtherwiseWaitsItsTime) {
    Wake wake;
    auto t0 = Clock::now();
    EXPECT_FALSE(wake.Wait(20ms));
    EXPECT_GE(Clock::now() - t0, 20ms) << "not woken: the whole time";

    // Wakes given while nobody waits are kept for the next wait, as one.
    wake.Notify();
    wake.Notify();
    t0 = Clock::now();
    EXPECT_TRUE(wake.Wait(60s));
    EXPECT_FALSE(wake.Wait(0ms)) << "used up by the wait it ended";

    // Woken from another thread while asleep.
    const pid_t waiter = ThreadId();
    std::thread notifier([&] {
        WaitUntilAsleep(waiter, 10000);
        wake.Notify();
    });
    EXPECT_TRUE(wake.Wait(60s));
    notifier.join();
    EXPECT_LT(Clock::now() - t0, 30s) << "neither wait ran out its 60 s";
}

// The threads' one sleep: its whole time when nothing ends it, and cut short
// by a run that ends or by the caller's own stop, from another thread.
TEST(Pause, LastsItsTimeUnlessTheRunOrTheCallersStopEndsIt) {
    TestWorks w;
    w->Run = 1;
    auto t0 = Clock::now();
    EXPECT_TRUE(Pause(w.get(), 120));
    EXPECT_GE(Clock::now() - t0, 120ms);

    std::atomic<bool> off{false};
    struct Case {
        const char* name;
        std::function<void()> end;
        std::function<bool()> stop;
    } const cases[] = {
        {"run ends", [&] { w->Run = 0; }, {}},
        {"switched off", [&] { off = true; }, [&] { return off.load(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w->Run = 1;
        off = false;
        const pid_t sleeper = ThreadId();
        std::thread ender([&] {
            WaitUntilAsleep(sleeper, 10000);
            c.end();
        });
        t0 = Clock::now();
        EXPECT_FALSE(Pause(w.get(), 60000, c.stop));
        ender.join();
        EXPECT_LT(Clock::now() - t0, 30s) << "did not sleep out its 60 s";
        // Already ended: no sleep at all.
        t0 = Clock::now();
        EXPECT_FALSE(Pause(w.get(), 60000, c.stop));
        EXPECT_LT(Clock::now() - t0, 30s);
    }
}

// Feeds a link's decoder one frequency reading.
using Feed = void (*)(works* w, int32_t hz);

void ExtIoBlock(works* w, int32_t hz) {
    // The shortest block: VFO A operating, then the frequency as eight digits.
    uint8_t b[9] = {0x40};
    for (int i = 0; i < 8; ++i) b[1 + i] = uint8_t(0x30 + ((uint32_t(hz) >> (4 * (7 - i))) & 0xF));
    storeParameters(w, 9, b);
}

void CatReply(works* w, int32_t hz) {
    const int32_t tens = hz / 10;
    uint8_t r[5] = {0, 0, 0, 0, 0x01};
    for (int i = 0, div = 1000000; i < 4; ++i, div /= 100) {
        const int pair = tens / div % 100;
        r[i] = uint8_t((pair / 10) << 4 | pair % 10);
    }
    w->catSerial.lastCommandSent = kCatReadFreqMode;
    DecodeCatSerialCmd(w, r, 5);
}

void CounterReply(works* w, int32_t hz) {
    char text[32];
    const int n = snprintf(text, sizeof text, "FM1%011d;", int(hz));
    DecodeCatCmd(w, text, size_t(n));
}

// Each link wakes the loop for a new frequency, only while it is the
// frequency source, and not for the frequency it already reported.
TEST(Wake, ANewFrequencyFromTheSourceWakesTheDisplayLoop) {
    struct Case {
        const char* link;
        int mode;  // ModeWorkIdx of this source
        Feed feed;
    } const cases[] = {
        {"EXT IO", 1, ExtIoBlock},
        {"serial CAT", 2, CatReply},
        {"amplifier counter", 0, CounterReply},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        TestWorks w;
        w->ModeWorkIdx = c.mode;
        c.feed(w.get(), 14070000);
        EXPECT_TRUE(w->timerWake.Wait(0ms)) << "a new frequency";
        c.feed(w.get(), 14070000);
        EXPECT_FALSE(w->timerWake.Wait(0ms)) << "the same frequency again";
        w->ModeWorkIdx = (c.mode + 1) % 3;
        c.feed(w.get(), 7100000);
        EXPECT_FALSE(w->timerWake.Wait(0ms)) << "another link is the source";
    }
}

// A band change held back while the amplifier transmitted follows as soon
// as a status reply says the transmission has ended.
TEST(Wake, TheEndOfATransmissionWakesTheDisplayLoop) {
    TestWorks w;
    InitTabErrori(w.get());
    auto status = [&](char s2) {
        const std::string st = std::string("ST0") + s2 + std::string(16, '0') + "20482048" + "000;";
        DecodeCatCmd(w.get(), st.data(), st.size());
        return w->timerWake.Wait(0ms);
    };
    EXPECT_FALSE(status('0')) << "not transmitting";
    EXPECT_FALSE(status('1')) << "transmission starts";
    EXPECT_FALSE(status('1')) << "still transmitting";
    EXPECT_TRUE(status('0')) << "transmission ends";
}
}  // namespace
