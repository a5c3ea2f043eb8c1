// The service keyboard: event decoding, the simulated device and the thread's
// search, unplug and stop.

#include "input/keyb.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "core/threads.h"
#include "core/works.h"
#include "input/keyb_device.h"
#include "input/keyb_events.h"
#include "support/process.h"
#include "support/temp_root.h"

namespace {

input_event Event(uint16_t type, uint16_t code, int32_t value) {
    input_event ev{};
    ev.type = type;
    ev.code = code;
    ev.value = value;
    return ev;
}

std::vector<uint8_t> Bytes(const std::vector<input_event>& evs) {
    std::vector<uint8_t> out(evs.size() * sizeof(input_event));
    if (!evs.empty()) std::memcpy(out.data(), evs.data(), out.size());
    return out;
}

TEST(KeybDecode, OnlyPressesOfServiceKeysAct) {
    struct Case {
        uint16_t type, code;
        int32_t value;
        KeyAction want;
    };
    const Case cases[] = {
        {EV_KEY, KEY_SYSRQ, 1, KeyAction::Screenshot}, {EV_KEY, KEY_F12, 1, KeyAction::Stop},
        {EV_KEY, KEY_F11, 1, KeyAction::SaveSetup},    {EV_KEY, KEY_F10, 1, KeyAction::RemoteService},
        {EV_KEY, KEY_SYSRQ, 0, KeyAction::None},       {EV_KEY, KEY_F12, 0, KeyAction::None},
        {EV_KEY, KEY_F11, 2, KeyAction::None},         {EV_KEY, KEY_F12, 2, KeyAction::None},
        {EV_KEY, KEY_F10, 2, KeyAction::None},         {EV_KEY, KEY_SYSRQ, 2, KeyAction::None},
        {EV_KEY, KEY_A, 1, KeyAction::None},           {EV_KEY, KEY_F9, 1, KeyAction::None},
        {EV_KEY, 0xFFFF, 1, KeyAction::None},          {EV_KEY, KEY_F12, -1, KeyAction::None},
        {EV_SYN, KEY_F12, 1, KeyAction::None},         {EV_MSC, KEY_F11, 1, KeyAction::None},
        {0xFFFF, KEY_F12, 1, KeyAction::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeKeyEvent(Event(c.type, c.code, c.value)), c.want)
            << "type " << c.type << " code " << c.code << " value " << c.value;
}

TEST(KeybDecode, StreamJoinsSplitEventsAndDropsAPartOnReset) {
    KeyEventStream s;
    const auto f11 = Bytes({Event(EV_KEY, KEY_F11, 1)});
    // One event in three pieces acts once, when it is whole.
    EXPECT_TRUE(s.Feed(f11.data(), 5).empty());
    EXPECT_TRUE(s.Feed(f11.data() + 5, 6).empty());
    EXPECT_EQ(s.Feed(f11.data() + 11, f11.size() - 11), std::vector<KeyAction>{KeyAction::SaveSetup});

    // A piece left when the device closes is not glued to the next device's events.
    s.Feed(f11.data(), 7);
    s.Reset();
    EXPECT_EQ(s.Feed(f11.data(), f11.size()), std::vector<KeyAction>{KeyAction::SaveSetup});

    // Several events in one read, with sync events, repeats and releases between.
    const auto many = Bytes({Event(EV_KEY, KEY_SYSRQ, 1), Event(EV_SYN, 0, 0), Event(EV_KEY, KEY_SYSRQ, 2),
                             Event(EV_KEY, KEY_SYSRQ, 0), Event(EV_KEY, KEY_F12, 1)});
    EXPECT_EQ(s.Feed(many.data(), many.size()), (std::vector<KeyAction>{KeyAction::Screenshot, KeyAction::Stop}));

    // Garbage of any length decodes to nothing (0xFF bytes are type 0xFFFF).
    const std::vector<uint8_t> junk(1000, 0xFF);
    EXPECT_TRUE(s.Feed(junk.data(), junk.size()).empty());
}

TEST(KeybDevice, SimOpensAFifoWithoutAWriterAndRefusesAPlainFile) {
    TempRoot root;
    root.Write("/dev/input/by-id/plain-event-kbd", "x");
    const std::string fifo = root.At("/dev/input/by-id/sim-event-kbd");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto dev = MakeSimKeyb();
    const int fd = dev->Open(fifo);  // would hang here if it waited for a writer
    ASSERT_GE(fd, 0) << std::strerror(errno);
    close(fd);
    EXPECT_EQ(dev->Open(root.At("/dev/input/by-id/plain-event-kbd")), -1);
    EXPECT_EQ(errno, ENODEV);
    EXPECT_EQ(dev->Open(root.At("/dev/input/by-id/none-event-kbd")), -1);
}

// The keyboard thread on the simulated device, with its record.
class KeybThread {
public:
    explicit KeybThread(std::chrono::milliseconds pause) {
        w->Run = 1;
        thread_ = std::thread([this, pause] {
            auto dev = MakeSimKeyb();
            KeybRun(w.get(), *dev, pause);
            done_ = true;
        });
    }
    ~KeybThread() {
        w->Run = 0;
        thread_.join();
    }
    bool Ended(int timeoutMs) {
        return WaitUntil([this] { return done_.load(); }, timeoutMs);
    }
    TestWorks w;

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// A writer on the FIFO, once the thread has it open for reading.
int OpenWriter(const std::string& fifo) {
    int fd = -1;
    WaitUntil([&] { return (fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }, 3000);
    return fd;
}

bool Send(int fd, const std::vector<input_event>& evs) {
    const auto b = Bytes(evs);
    return write(fd, b.data(), b.size()) == ssize_t(b.size());
}

TEST(KeybThread, StartsOnlyWhenItsSwitchIsOne) {
    TempRoot root;
    TestWorks w;
    w->Run = 1;
    for (char sw : {'0', ' ', '1'}) {
        w->setup->EnableKeyb = sw;
        StartThreadKeyb(w.get());
        std::thread t = TakeThread(w.get(), w->threads.thrKey);
        EXPECT_EQ(t.joinable(), sw == '1') << "EnableKeyb '" << sw << "'";
        w->Run = 0;
        if (t.joinable()) t.join();
        w->Run = 1;
    }
}

TEST(KeybThread, StopOfTheProgramEndsTheSearchAtOnce) {
    TempRoot root;
    KeybThread t(std::chrono::milliseconds(20000));
    // No keyboard: after its first search it sleeps 20 s.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    t.w->Run = 0;
    EXPECT_TRUE(t.Ended(2000)) << "the 20 s search pause must end when Run drops";
}

TEST(KeybThread, SavesOnF11FindsTheKeyboardAgainRunsTheShellOnF10AndStopsOnF12) {
    TempRoot root;
    const std::string fifo = root.At("/dev/input/by-id/sim-event-kbd");
    std::filesystem::create_directories(root.At("/dev/input/by-id"));
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    KeybThread t(std::chrono::milliseconds(50));

    int wr = OpenWriter(fifo);
    ASSERT_GE(wr, 0);
    ASSERT_TRUE(Send(wr, {Event(EV_KEY, KEY_F11, 1), Event(EV_KEY, KEY_F11, 0)}));
    EXPECT_TRUE(WaitUntil([&] { return root.Exists("/opt/set/setup.txt"); }, 3000));

    // The keyboard is unplugged, its node first, as a real one goes: the
    // thread, searching again after the end, finds only the new keyboard at
    // the path (an old node still there could be opened again, and a FIFO
    // that never gets a writer never ends).
    ASSERT_EQ(unlink(fifo.c_str()), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    close(wr);
    wr = OpenWriter(fifo);
    ASSERT_GE(wr, 0) << "the thread never opened the new keyboard";
    ASSERT_EQ(unlink(root.At("/opt/set/setup.txt").c_str()), 0);
    ASSERT_TRUE(Send(wr, {Event(EV_KEY, KEY_F11, 1)}));
    EXPECT_TRUE(WaitUntil([&] { return root.Exists("/opt/set/setup.txt"); }, 3000));

    // F10 runs the remote-service shell and marks it started.
    root.Write("/opt/sshshell", "#!/bin/sh\ntouch \"$KARVEL_ROOT/run/shell-ran\"\n");
    std::filesystem::permissions(root.At("/opt/sshshell"), std::filesystem::perms::owner_all);
    std::filesystem::create_directories(root.At("/run"));
    ASSERT_TRUE(Send(wr, {Event(EV_KEY, KEY_F10, 1)}));
    EXPECT_TRUE(WaitUntil([&] { return (t.w->StatoService & kServiceRemote) != 0; }, 5000));
    EXPECT_TRUE(root.Exists("/run/shell-ran"));

    ASSERT_TRUE(Send(wr, {Event(EV_KEY, KEY_F12, 2), Event(EV_KEY, KEY_F12, 0)}));
    EXPECT_FALSE(t.Ended(300)) << "a repeat or release of F12 stops nothing";
    ASSERT_TRUE(Send(wr, {Event(EV_KEY, KEY_F12, 1)}));
    EXPECT_TRUE(t.Ended(3000));
    EXPECT_EQ(t.w->Run, 0) << "F12 stops the whole program";
    close(wr);
}

}  // namespace
