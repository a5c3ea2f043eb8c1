// The tuner word: bit placement of C, L and the network mode, and its semaphore.

#include "tuner/tuneword.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/temp_root.h"
#include "ui/screens.h"

namespace {
uint32_t Bits(std::initializer_list<int> bits) {
    uint32_t v = 0;
    for (int b : bits) v |= 1u << b;
    return v;
}

TEST(TuneWord, SetCAndSetIPlaceTheirBitsAndKeepTheRest) {
    TestWorks w;
    w->TuneVal = kTuneSideBBit;
    SetC(w.get(), 5);
    SetI(w.get(), 3);
    EXPECT_EQ(w->TuneVal, Bits({23, 15, 4, 3, 1}));

    // Each of the 9 value bits lands on its own word bit and comes back.
    uint32_t seenC = 0, seenL = 0;
    for (int bit = 0; bit < 9; ++bit) {
        w->TuneVal = kTuneSideABit;
        SetC(w.get(), 1 << bit);
        const uint32_t c = w->TuneVal & ~kTuneSideABit;
        EXPECT_EQ(__builtin_popcount(c), 1) << bit;
        seenC |= c;
        w->TuneVal = kTuneSideABit;
        SetI(w.get(), 1 << bit);
        const uint32_t l = w->TuneVal & ~kTuneSideABit;
        EXPECT_EQ(__builtin_popcount(l), 1) << bit;
        seenL |= l;
    }
    EXPECT_EQ(seenC, Bits({15, 2, 4, 6, 14, 12, 10, 8, 20}));
    EXPECT_EQ(seenL, Bits({1, 3, 5, 7, 13, 11, 9, 19, 21}));

    // Every value round-trips and a change of C never disturbs L or the mode.
    w->TuneVal = kTuneSideBBit;
    SetI(w.get(), 0x155);
    for (int v = 0; v <= 511; ++v) {
        SetC(w.get(), v);
        ASSERT_EQ(DecodeCapacitaFromTuneval(w->TuneVal), v);
        ASSERT_EQ(DecodeInduttanzaFromTuneval(w->TuneVal), 0x155);
        ASSERT_EQ(DecodeModoFromTuneval(w->TuneVal), 1);
    }
    // Values above 511 have no bank: only the nine low bits are placed.
    SetC(w.get(), 512 + 3);
    EXPECT_EQ(DecodeCapacitaFromTuneval(w->TuneVal), 3);
    // The extra bits SetC and SetI clear (22 and 17) carry nothing afterwards.
    w->TuneVal = Bits({22, 17});
    SetC(w.get(), 0);
    SetI(w.get(), 0);
    EXPECT_EQ(w->TuneVal, 0u);
}

TEST(TuneWord, ModesAndInvalidCombinations) {
    TestWorks w;
    struct Case {
        int mode;
        uint32_t bits;
        int bypass;
    } cases[] = {{1, kTuneSideBBit, 0}, {2, kTuneSideABit, 0}, {3, kTuneBypassBit, 1}, {0, kTuneBypassBit, 1}};
    for (const Case& c : cases) {
        w->TuneVal = kTuneModeBits | Bits({15, 1});
        SetMode(w.get(), c.mode);
        EXPECT_EQ(w->TuneVal & kTuneModeBits, c.bits) << c.mode;
        EXPECT_EQ(w->TuneVal & ~kTuneModeBits, Bits({15, 1})) << c.mode;
        EXPECT_EQ(w->ByPassATU, c.bypass) << c.mode;
        EXPECT_EQ(w->ModoTune, c.mode);
    }
    // A mode above 3 changes only ModoTune.
    w->TuneVal = kTuneSideABit;
    w->ByPassATU = 0;
    SetMode(w.get(), 7);
    EXPECT_EQ(w->TuneVal, kTuneSideABit);
    EXPECT_EQ(w->ByPassATU, 0);
    EXPECT_EQ(w->ModoTune, 7);

    EXPECT_EQ(DecodeModoFromTuneval(0), 0);
    for (uint32_t bad : {kTuneBypassBit | kTuneSideBBit, kTuneSideABit | kTuneSideBBit, kTuneModeBits})
        EXPECT_EQ(DecodeModoFromTuneval(bad | Bits({4})), 0) << std::hex << bad;

    // ReadTnePar turns a word without a valid network into bypass and keeps C and L.
    w->TuneVal = kTuneBypassBit | kTuneSideBBit;
    SetC(w.get(), 40);
    SetI(w.get(), 300);
    ReadTnePar(w.get());
    EXPECT_EQ(w->ValC, 40);
    EXPECT_EQ(w->ValL, 300);
    EXPECT_EQ(w->ModoTune, 3);
    EXPECT_EQ(w->TuneVal & kTuneModeBits, kTuneBypassBit);
    EXPECT_EQ(w->ByPassATU, 1);
}

// On the manual-tune screen the network button shows the mode just set;
// on any other screen, and for a mode above 3, its label stays.
TEST(TuneWord, SetModeLabelsTheNetworkOnTheManualTuneScreen) {
    TestWorks w;
    const char* const kept = "keep";
    struct Case {
        int mode;
        const char* label;
    } const cases[] = {{1, "CL"}, {2, " LC"}, {3, "ByP"}, {0, "ByP"}, {7, kept}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        SetNovamenuLabel(w.get(), kStateManualTune, BottomLabel(1), kept);
        w->MenuState = kStateTune;
        SetMode(w.get(), c.mode);
        EXPECT_STREQ(Novamenu[kStateManualTune].labels[BottomLabel(1)], kept);
        w->MenuState = kStateManualTune;
        SetMode(w.get(), c.mode);
        EXPECT_STREQ(Novamenu[kStateManualTune].labels[BottomLabel(1)], c.label);
    }
}

// Several threads change the word under the semaphore; it is never held twice.
TEST(TuneWord, SemaphoreIsHeldByOneThreadAtATime) {
    TestWorks w;
    std::atomic<int> holders{0}, maxHolders{0};
    int counter = 0;  // plain on purpose: only changed under the semaphore
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                WaitSemaforoTuneval(w.get());
                int now = ++holders;
                int seen = maxHolders;
                while (now > seen && !maxHolders.compare_exchange_weak(seen, now)) {
                }
                ++counter;
                SetC(w.get(), counter & 511);
                --holders;
                StopSemaforoTuneval(w.get());
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 8000);
    EXPECT_EQ(maxHolders, 1);
    EXPECT_EQ(w->SemaforoTuneval, 0);
}
}  // namespace
