// The command ring: bounded, first in first out, safe for many producers.

#include "amp/ring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "amp/commands.h"
#include "support/state_probe.h"
#include "support/temp_root.h"

namespace {

// Ordinary commands stop short of the reserved room; safety commands may use
// it; a full ring refuses instead of overwriting, and the order holds.
TEST(CmdRing, OrdinaryCommandsLeaveRoomForSafetyCommands) {
    TestWorks w;
    const int ordinary = kCmdRingSize - 1 - kCmdSafetyReserve;
    EXPECT_EQ(FillRing(w.get(), CMD_SF), ordinary);
    EXPECT_EQ(IncPNTIn_CMDLinear(CMD_FN, w.get()), 0);
    std::vector<int> want(size_t(ordinary), CMD_SF);
    // Alternating protection states never merge, so they take every reserved slot.
    for (int i = 0; i < kCmdSafetyReserve; ++i) {
        const int c = i % 2 ? CMD_MP0 : CMD_MP1;
        ASSERT_EQ(IncPNTIn_CMDLinear(c, w.get()), 1) << i;
        want.push_back(c);
    }
    EXPECT_EQ(IncPNTIn_CMDLinear(CMD_MP1, w.get()), 0) << "a full ring refuses safety commands too";
    EXPECT_EQ(IncPNTIn_CMDLinear(CMD_CP, w.get()), 0);
    EXPECT_EQ(Drain(w.get()), want);
    // Wrapping around keeps the order.
    int c = 0;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 20; ++i) IncPNTIn_CMDLinear(100 + i, w.get());
        for (int i = 0; i < 20; ++i) {
            ASSERT_TRUE(TakeCmdLinear(w.get(), &c));
            EXPECT_EQ(c, 100 + i);
        }
    }
    EXPECT_FALSE(TakeCmdLinear(w.get(), &c));
}

// A safety command is merged only into a waiting copy of itself that no later
// command with the same letters has overridden; ordinary commands never merge.
TEST(CmdRing, SafetyCommandMergesOnlyIntoItsOwnDueCopy) {
    struct Case {
        std::vector<int> waiting;
        int cmd;
        std::vector<int> after;
    } const cases[] = {
        {{CMD_MP1, CMD_AT_FULL, CMD_AB0}, CMD_MP1, {CMD_MP1, CMD_AT_FULL, CMD_AB0}},
        {{CMD_CP, CMD_SF, CMD_TS}, CMD_CP, {CMD_CP, CMD_SF, CMD_TS}},
        {{CMD_MP1, CMD_MP0}, CMD_MP1, {CMD_MP1, CMD_MP0, CMD_MP1}},
        {{CMD_AT, CMD_AT_TUNE}, CMD_AT, {CMD_AT, CMD_AT_TUNE, CMD_AT}},
        {{CMD_AB1}, CMD_AB0, {CMD_AB1, CMD_AB0}},
        {{CMD_SF}, CMD_SF, {CMD_SF, CMD_SF}},
        {{CMD_FN}, CMD_FN, {CMD_FN, CMD_FN}},
    };
    for (const Case& k : cases) {
        TestWorks w;
        // Start at the end of the array, so that the waiting commands wrap round.
        for (int i = 0; i < kCmdRingSize - 2; ++i) {
            IncPNTIn_CMDLinear(CMD_FM, w.get());
            Drain(w.get());
        }
        for (int c : k.waiting) IncPNTIn_CMDLinear(c, w.get());
        EXPECT_EQ(IncPNTIn_CMDLinear(k.cmd, w.get()), 1) << k.cmd;
        EXPECT_EQ(Drain(w.get()), k.after) << k.cmd;
    }
}

// Producers on several threads while the link thread drains: every accepted
// command comes out exactly once.
TEST(CmdRing, ConcurrentProducersLoseNoneAndDuplicateNone) {
    TestWorks w;
    constexpr int kThreads = 4, kPerThread = 2000;
    std::atomic<bool> done{false};
    std::vector<int> seen;
    std::thread reader([&] {
        int c;
        for (;;) {
            if (TakeCmdLinear(w.get(), &c))
                seen.push_back(c);
            else if (done) {
                while (TakeCmdLinear(w.get(), &c)) seen.push_back(c);
                break;
            } else
                std::this_thread::yield();
        }
    });
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t)
        producers.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                int value = t * kPerThread + i + 1;
                while (IncPNTIn_CMDLinear(value, w.get()) == 0) std::this_thread::yield();
            }
        });
    for (auto& p : producers) p.join();
    done = true;
    reader.join();
    ASSERT_EQ(seen.size(), size_t(kThreads * kPerThread));
    std::vector<int> sorted = seen;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < kThreads * kPerThread; ++i) ASSERT_EQ(sorted[size_t(i)], i + 1);
    // Each producer's own commands keep their order.
    std::vector<int> last(kThreads, 0);
    for (int v : seen) {
        int t = (v - 1) / kPerThread;
        EXPECT_GT(v, last[size_t(t)]);
        last[size_t(t)] = v;
    }
}

}  // namespace
