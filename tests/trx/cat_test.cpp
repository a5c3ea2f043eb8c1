// The CAT link against the transceiver emulator's CAT ports: discovery by
// probing, the bridge's framing, the end of the bridge thread, and the USB
// device counts through the simulated device list.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "amp/alarms.h"
#include "core/works.h"
#include "support/process.h"
#include "support/sim_root.h"
#include "support/temp_root.h"
#include "support/vynemu.h"
#include "trx/cat_bridge.h"
#include "trx/cat_link.h"

namespace {

using namespace std::chrono_literals;

// One CatMessage takes every feed in turn, so a message cut between two feeds comes out whole.
// Each true from Take marks a finished message, copied out before the next byte goes in; a tail
// without its terminator is not returned.
std::vector<std::string> Split(const std::vector<std::string>& feeds) {
    CatMessage m;
    std::vector<std::string> out;
    for (const auto& f : feeds)
        for (char c : f)
            if (m.Take(c)) out.emplace_back(m.data(), size_t(m.size()));
    return out;
}

TEST(CatMessage, SplitsAtEachTerminatorAndDropsOverlongRuns) {
    // These two strings sit on either side of the length limit. 199 bytes and the ";" make a
    // message of 200 that passes, while 200 bytes without a terminator are dropped. In the "ab"
    // row the dropped run is "ab" and 198 of the x's, so two x's are left in front of "MD1;".
    const std::string run200(200, 'x');
    const std::string fits = std::string(199, 'y') + ";";
    struct Case {
        std::vector<std::string> feeds;
        std::vector<std::string> messages;
    } const cases[] = {
        {{"FA00007100000;MD1;"}, {"FA00007100000;", "MD1;"}},
        {{"FA0000", "7100000;M", "D1;"}, {"FA00007100000;", "MD1;"}},
        {{";;"}, {";", ";"}},
        {{"MD1"}, {}},
        {{run200, "MD1;"}, {"MD1;"}},
        {{"ab" + run200 + "MD1;"}, {"xxMD1;"}},  // dropped at 200 bytes, the count restarts
        {{fits, "MD1;"}, {fits, "MD1;"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.feeds.front().substr(0, 20));
        EXPECT_EQ(Split(c.feeds), c.messages);
    }
}

// Descriptors of this process that point at `target` (a pty slave).
int OpenOn(const std::string& target) {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        // The error code keeps an entry that vanishes during the walk from throwing: its path
        // reads as empty and is not counted.
        std::error_code ec;
        if (std::filesystem::read_symlink(e.path(), ec).string() == target) ++n;
    }
    return n;
}

// Resolves a port name under the root and a /proc/self/fd entry alike to the pty path, which makes
// the two comparable. A missing link gives an empty string.
std::string SlaveOf(const std::string& link) {
    std::error_code ec;
    return std::filesystem::read_symlink(link, ec).string();
}

class CatLink : public ::testing::Test {
protected:
    void TearDown() override {
        // Closes the port a successful probe left in the works; 0 and -1 both count as no port.
        if (w->catFD > 0) close(w->catFD);
    }
    TempRoot root;
    TestWorks w;
};

TEST_F(CatLink, ProbeTakesTheAnsweringPortTryingTheLastNameFirst) {
    VynEmu radio(root.path(), "/sim/a.extio", {"/dev/QUEXCAT0"}, {}, "radio");
    // QUEXCAT1 belongs to something else that answers the probe wrongly.
    VynEmu other(root.path(), "/sim/b.extio", {"/dev/QUEXCAT1"}, {}, "other");
    ASSERT_TRUE(radio.running());
    ASSERT_TRUE(other.running());
    other.Control("catanswer DT002;");
    radio.Control("cat FA00014200000;");  // stale output waiting before the probe

    ASSERT_EQ(VerifyCAT(w.get()), 0);
    ASSERT_GT(w->catFD, 0);
    // The descriptor is only a number, so which port was taken is told by comparing the pty path
    // behind it with the one behind the name.
    EXPECT_EQ(SlaveOf("/proc/self/fd/" + std::to_string(w->catFD)), SlaveOf(root.At("/dev/QUEXCAT0")));
    EXPECT_EQ(OpenOn(SlaveOf(root.At("/dev/QUEXCAT1"))), 0) << "the refused port is closed";
    // Had the first name been tried first, the second would never be asked.
    EXPECT_NE(other.Log().find("CAT RX DT;"), std::string::npos);
    EXPECT_NE(radio.Log().find("CAT RX DT;"), std::string::npos);
}

TEST_F(CatLink, ProbeFailsOnSilenceWrongOrPartialAnswersAndNoPort) {
    EXPECT_EQ(VerifyCAT(w.get()), -1) << "no candidate at all";
    struct Case {
        const char* control;
        int result;
    } const cases[] = {
        {"catmute 1", -1},      // silent: one second
        {"catanswer DT0", -1},  // starts, then stops: ends at the bound
        {"catanswer DT002;", -1},
        {"catanswer DT001;", 0},
    };
    // Each row gets an emulator of its own on the same name, gone at the end of the round. The
    // accepted answer comes last, and its open port is left for TearDown.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        VynEmu radio(root.path(), "/sim/a.extio", {"/dev/QUEXCAT0"});
        ASSERT_TRUE(radio.running());
        radio.Control(c.control);
        // The probe runs on another thread so that one still going after 10 s is reported as a
        // failure.
        auto probe = std::async(std::launch::async, [&] { return VerifyCAT(w.get()); });
        ASSERT_EQ(probe.wait_for(10s), std::future_status::ready) << "the probe does not end";
        EXPECT_EQ(probe.get(), c.result);
        // A refused port must leave neither a descriptor in the process nor a number in catFD; an
        // accepted one is held exactly once.
        const int own = OpenOn(SlaveOf(root.At("/dev/QUEXCAT0")));
        EXPECT_EQ(own, c.result == 0 ? 1 : 0);
        EXPECT_EQ(w->catFD > 0, c.result == 0);
    }
}

// Guards sunk, which Record fills on the bridge's thread while the test's thread reads it.
std::mutex sunkMut;
std::vector<std::string> sunk;
void Record(works*, const char* data, int n) {
    std::lock_guard<std::mutex> lock(sunkMut);
    sunk.emplace_back(data, size_t(n));
}

TEST_F(CatLink, BridgeForwardsEachMessageOfABurstAndEndsWhenThePortGoes) {
    VynEmu radio(root.path(), "/sim/a.extio", {"/dev/QUEXCAT0"});
    ASSERT_TRUE(radio.running());
    ASSERT_EQ(VerifyCAT(w.get()), 0);
    w->Run = 1;
    w->setup->EnableCAT = '1';
    // Needs no lock, as the bridge thread does not exist yet.
    sunk.clear();
    // A future from std::async waits for its thread when destroyed, so this test cannot return
    // before BridgeCatPort does. That is why EnableCAT is cleared at the end even if the wait has
    // failed.
    auto bridge = std::async(std::launch::async, [&] { BridgeCatPort(w.get(), w->catFD, Record); });
    radio.Control("cat FA00007100000;MD1;");
    EXPECT_TRUE(WaitUntil(
        [] {
            std::lock_guard<std::mutex> l(sunkMut);
            return sunk.size() >= 2;
        },
        2000));
    {
        std::lock_guard<std::mutex> lock(sunkMut);
        EXPECT_EQ(sunk, (std::vector<std::string>{"FA00007100000;", "MD1;"}));
    }
    radio.Control("catgone");
    EXPECT_EQ(bridge.wait_for(3s), std::future_status::ready) << "the bridge keeps polling a lost port";
    w->setup->EnableCAT = '0';  // lets a bridge that missed the loss end all the same
}

TEST_F(CatLink, ThreadThatLosesItsPortRaisesAlarmAndMarksRemoteFailed) {
    VynEmu radio(root.path(), "/sim/a.extio", {"/dev/QUEXCAT0"});
    ASSERT_TRUE(radio.running());
    w->Run = 1;
    w->StatoCP = 0;  // past the amplifier handshake: alarms are recorded
    w->setup->EnableCAT = '1';
    std::thread t(Cat, w.get());
    // The outcome is kept and checked only after the join: a fatal assertion here would leave the
    // test with a joinable std::thread, whose destructor ends the whole process.
    const bool bridging = WaitUntil([&] { return w->catBridge.status_cat == 1; }, 8000);
    radio.Control("catgone");
    // The test never clears EnableCAT, so this returns only once Cat gives up by itself. Joining
    // first also means the fields below are read when no thread writes them.
    t.join();
    EXPECT_TRUE(bridging);
    EXPECT_EQ(ExistError(w.get(), 20), 1);
    EXPECT_EQ(w->RemoteFail, 1);
    EXPECT_EQ(w->setup->EnableCAT, '0');
    EXPECT_EQ(w->catFD, -1);
    EXPECT_EQ(w->catBridge.status_cat, 0);
    EXPECT_NE(radio.Log().find("CAT RX DT;"), std::string::npos);
}

TEST(CatUsb, SoundDevicesCountedFromThePluggedList) {
    TempRoot root;
    TestWorks w;
    CopySimFiles(root, {"usr/local/bin", "sim"});
    const std::string full = root.Read("/sim/usb.txt");
    EXPECT_EQ(VerifyAudioVYN(w.get()), 1);
    EXPECT_EQ(Get_AudioVYN(w.get()), 1);
    // A second sound card raises the count to 2 while VerifyAudioVYN stays at 1: one tells
    // presence, the other the number.
    root.Write("/sim/usb.txt", full + "Bus 001 Device 005: ID 0d8c:0014 other sound card\n");
    EXPECT_EQ(VerifyAudioVYN(w.get()), 1);
    EXPECT_EQ(Get_AudioVYN(w.get()), 2);
    root.Write("/sim/usb.txt", "Bus 001 Device 001: ID 1d6b:0002 root hub\n");  // unplugged
    EXPECT_EQ(VerifyAudioVYN(w.get()), 0);
    EXPECT_EQ(Get_AudioVYN(w.get()), 0);
    // The full list is put back first, so the zeros that follow come from the failing command and
    // not from an empty list.
    root.Write("/sim/usb.txt", full);
    root.FailCommand("lsusb");
    EXPECT_EQ(VerifyAudioVYN(w.get()), 0);
    EXPECT_EQ(Get_AudioVYN(w.get()), 0);
}

}  // namespace
