#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "amp/alarms.h"
#include "core/works.h"
#include "support/process.h"
#include "support/pty_peer.h"
#include "support/temp_root.h"
#include "trx/extio.h"

namespace {
// A status block with the frequency, as the transceiver writes it.
std::string Status(uint32_t hz) {
    // The frequency follows as eight nibbles, highest first, each added to 0x30. 7100000 is
    // 0x6C5660 and goes out as "006<5660": a nibble of 12 becomes '<', not a letter.
    std::string m = {char(1), '1', '9', '0', '0', '0', char(0x40)};
    for (int i = 7; i >= 0; i--) m += char(0x30 + ((hz >> (4 * i)) & 0xF));
    return m;
}

int OpenFds() {
    int n = 0;
    // The iterator's own descriptor is counted too, equally in each call, so two results can be
    // compared.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) n++;
    return n;
}

// The link thread on a pseudo-terminal at the port's name under the root.
class ExtIoThread : public ::testing::Test {
protected:
    void SetUp() override {
        InitTabErrori(w.get());
        w->StatoCP = 0;  // alarms are live, as after the protection handshake
        w->Run = 1;
        snprintf(w->setup->SerPort, sizeof w->setup->SerPort, "/dev/QUEXSER");
        std::filesystem::create_directories(root.At("/dev"));
        OpenPeer();
    }
    void TearDown() override {
        Stop();
        if (master >= 0) close(master);
        if (w->serFD >= 0) close(w->serFD);
    }
    void OpenPeer() {
        master = OpenPtyPeer(root, "/dev/QUEXSER");
        ASSERT_GE(master, 0);
    }
    void Start() {
        w->setup->EnableSerial = '1';
        link = std::thread(Serial, w.get());
    }
    void Stop() {
        w->setup->EnableSerial = '0';
        if (link.joinable()) link.join();
    }
    bool Follows(uint32_t hz) {
        return WaitUntil(
            [&] {
                const std::string m = Status(hz);
                // The block is written again on each poll, so one that arrives before the thread
                // is reading costs only a retry.
                if (write(master, m.data(), m.size()) != ssize_t(m.size())) return false;
                SerParams p;
                getParameters(&p, w.get());
                return p.P[kSerFrequency] == int32_t(hz);
            },
            5000);
    }

    TempRoot root;
    TestWorks w;
    int master = -1;
    std::thread link;
};

TEST_F(ExtIoThread, ARestartedLinkReadsOnAPortOfItsOwn) {
    Start();
    ASSERT_TRUE(Follows(7100000));
    Stop();
    const int fds = OpenFds();
    Start();
    ASSERT_TRUE(Follows(14070000));
    EXPECT_EQ(OpenFds(), fds) << "the port of the first run is closed";
}

TEST_F(ExtIoThread, APortThatGoesAwayIsOpenedAgain) {
    Start();
    ASSERT_TRUE(Follows(7100000));
    close(master);  // the peer hangs up
    // Keeps TearDown from closing the same number twice if the reopening fails.
    master = -1;
    EXPECT_TRUE(WaitUntil([&] { return w->serFD < 0; }, 5000)) << "closed, not read in a loop";
    OpenPeer();
    EXPECT_TRUE(Follows(21200000)) << "reopened";
}

// Missing when the link starts (an adapter plugged in later): alarm 25 while
// it is tried again every 2 s, followed and the alarm gone once it is there.
TEST_F(ExtIoThread, AMissingPortRaisesAlarm25AndIsFollowedOnceThere) {
    close(master);
    master = -1;
    std::filesystem::remove(root.At("/dev/QUEXSER"));
    Start();
    EXPECT_TRUE(WaitUntil([&] { return ExistError(w.get(), 25) == 1; }, 5000));
    EXPECT_LT(w->serFD, 0);
    EXPECT_TRUE(link.joinable());
    OpenPeer();
    EXPECT_TRUE(Follows(7100000)) << "opened on a later try";
    EXPECT_EQ(ExistError(w.get(), 25), 0);
}

// A header and then silence: the message is dropped when the silence
// time-out fires, so the bytes that come later are not taken as its payload.
TEST_F(ExtIoThread, APartialMessageDoesNotOutliveTheSilence) {
    Start();
    ASSERT_TRUE(Follows(3600000));
    const std::string header = Status(0).substr(0, 6);
    ASSERT_EQ(write(master, header.data(), header.size()), ssize_t(header.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    // A block's bytes without their header, then a whole block.
    const std::string later = Status(469762048).substr(6) + Status(14070000);
    ASSERT_EQ(write(master, later.data(), later.size()), ssize_t(later.size()));
    SerParams p{};
    EXPECT_TRUE(WaitUntil(
        [&] {
            getParameters(&p, w.get());
            return p.P[kSerFrequency] == 14070000;
        },
        3000));
    EXPECT_EQ(p.P[8], 3600000) << "the frequency before the last block: nothing came in between";
}
}  // namespace
