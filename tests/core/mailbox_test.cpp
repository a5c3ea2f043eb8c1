// The panel mailbox with and without a thread serving it.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/threads.h"
#include "core/works.h"
#include "panel_server.h"
#include "support/process.h"
#include "support/temp_root.h"

namespace {

// Each search resumes one character past the last hit, so overlapping matches count too.
size_t Occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

TEST(PanelMailbox, WithoutAServerAPostIsDroppedAtOnceAndLoggedOnce) {
    TestWorks w;
    testing::internal::CaptureStderr();
    // Three posts with one repeat, so the single log line expected below shows that later drops
    // stay silent.
    for (uint8_t cmd : {uint8_t(0xC5), uint8_t(0xB5), uint8_t(0xB5)}) EXPECT_EQ(PostTinyCmd(w.get(), cmd), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(w->CmdTinyPending, 0) << "nothing is left to block the next poster";
    EXPECT_EQ(Occurrences(err, "no thread serves the panel"), 1u) << err;
}

TEST(PanelMailbox, ServedMailboxLosesNothingAndKeepsEachPostersOrder) {
    TestWorks w;
    // Three posters against a slow server: the queue fills and posters wait for room.
    constexpr int kPosters = 3, kEach = 12;
    std::vector<uint8_t> taken;
    {
        PanelServer server(w.get(), 2);
        std::vector<std::thread> posters;
        for (int p = 0; p < kPosters; p++)
            posters.emplace_back([&w, p] {
                // The high digit names the poster and the low digit its place in the sequence: p =
                // 1, i = 5 gives 0x25. The sorting below relies on this, so kEach must not exceed
                // 16, and no value may be 0, which a take returns when there is nothing to serve.
                for (int i = 0; i < kEach; i++) EXPECT_EQ(PostTinyCmd(w.get(), uint8_t(0x10 * (p + 1) + i)), 1);
            });
        for (auto& t : posters) t.join();
        // A joined poster has only had its posts accepted; some may still be queued. The server's
        // destructor stops it without draining, so all 36 must be seen before this scope ends.
        ASSERT_TRUE(WaitUntil([&] { return server.Taken().size() == size_t(kPosters * kEach); }, 5000));
        taken = server.Taken();
    }
    EXPECT_EQ(w->CmdTinyPending, 0);
    // Posters may interleave freely; only the order within one poster is fixed.
    for (int p = 0; p < kPosters; p++) {
        std::vector<uint8_t> mine, want;
        for (uint8_t c : taken)
            if (c >> 4 == p + 1) mine.push_back(c);
        for (int i = 0; i < kEach; i++) want.push_back(uint8_t(0x10 * (p + 1) + i));
        EXPECT_EQ(mine, want) << "poster " << p;
    }
}

// The key dispatcher runs on the serving thread: its posts must not wait for
// room only that thread could make.
TEST(PanelMailbox, TheServingThreadPostsBehindAWaitingCommand) {
    TestWorks w;
    std::atomic<bool> attached{false};
    // Needs no lock: the server thread alone fills it, and it is read after the join.
    std::vector<uint8_t> taken;
    std::thread server([&] {
        AttachTinyServer(w.get());
        attached = true;
        while (w->CmdTinyPending != 0xC5) std::this_thread::yield();
        EXPECT_EQ(PostTinyCmd(w.get(), 0xA5), 1);
        EXPECT_EQ(PostTinyCmd(w.get(), 0x95), 1);
        EXPECT_EQ(w->CmdTinyPending, 0xC5) << "the mailbox shows the command taken next";
        while (uint8_t c = TakeTinyCmd(w.get())) taken.push_back(c);
        DetachTinyServer(w.get());
    });
    while (!attached) std::this_thread::yield();
    // Posting before the server is attached would return 0 and leave the server spinning for a
    // 0xC5 that never comes.
    EXPECT_EQ(PostTinyCmd(w.get(), 0xC5), 1);
    server.join();
    EXPECT_EQ(taken, (std::vector<uint8_t>{0xC5, 0xA5, 0x95}));
    EXPECT_EQ(w->CmdTinyPending, 0);
}
}  // namespace
