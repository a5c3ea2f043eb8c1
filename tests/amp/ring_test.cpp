// The command ring: bounded, first in first out, safe for many producers.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "amp/ring.h"
#include "support/temp_root.h"

namespace {

TEST(CmdRing, FullRingRefusesInsteadOfOverwriting) {
    TestWorks w;
    for (int i = 1; i <= kCmdRingSize - 1; ++i) EXPECT_EQ(IncPNTIn_CMDLinear(i, w.get()), 1) << i;
    EXPECT_EQ(CmdLinearCount(w.get()), kCmdRingSize - 1);
    EXPECT_EQ(IncPNTIn_CMDLinear(99, w.get()), 0);
    int c = 0;
    for (int i = 1; i <= kCmdRingSize - 1; ++i) {
        ASSERT_TRUE(TakeCmdLinear(w.get(), &c));
        EXPECT_EQ(c, i);
    }
    EXPECT_FALSE(TakeCmdLinear(w.get(), &c));
    // Wrapping around keeps the order.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 20; ++i) IncPNTIn_CMDLinear(100 + i, w.get());
        for (int i = 0; i < 20; ++i) {
            ASSERT_TRUE(TakeCmdLinear(w.get(), &c));
            EXPECT_EQ(c, 100 + i);
        }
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
            }
            else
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
