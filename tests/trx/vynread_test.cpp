// The VYNRead thread on the simulated transport (the simulation root's
// device list and I/Q stream) and on this machine's own USB library.

#include "trx/vynread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

#include "amp/alarms.h"
#include "core/log.h"
#include "core/platform.h"
#include "core/platform_sim.h"
#include "core/stderr_file.h"
#include "core/threads.h"
#include "support/process.h"
#include "support/remote_threads.h"
#include "support/temp_root.h"
#include "trx/usb_device.h"
#include "trx/usb_transport.h"

namespace {

const char* kTransceiver = "Bus 001 Device 005: ID 1209:7a55 transceiver\n";

// The simulation with this machine's own USB library in place of its bus.
const Platform& HostUsb() {
    static const Platform p = [] {
        Platform host = SimPlatform();
        host.makeUsb = MakeBoardUsbTransport;
        return host;
    }();
    return p;
}

class StreamTest : public ::testing::Test {
protected:
    StreamTest() {
        LogOpen(true);  // the system log on standard error, where a test can read it
        w->Run = 1;
        w->StatoCP = 0;  // alarms are recorded
        w->setup->EnableFFT = '1';
        w->setup->SpectrumOn = '1';
        w->setup->Enable1600 = '0';
        w->Divide = 2;
        w->wsConnected = 1;
    }
    ~StreamTest() override {
        CollectRemoteThreads(w.get());
        UsePlatform(SimPlatform());
    }

    TempRoot root;
    TestWorks w;
};

// Calibration of the simulated radio: global offset 8.5 dB, so a level
// factor of 10^(12.9/20). A tone of -30.5 dB full scale on a bin reads
// 20 log10(0.02985 x 4.4157 x 0.7172) = -20.5, truncated -20: byte 172.
TEST_F(StreamTest, SimulatedToneReachesTheSpectrumAtItsBin) {
    root.Write("/sim/usb.txt", kTransceiver);
    root.Write("/sim/usb_iq.txt", "tone 24000 -30.5\nnoise -110\n");
    const long before = UsbSpectrumCount(w.get());
    StartVynReadFFT(w.get());
    ASSERT_TRUE(WaitUntil([&] { return UsbSpectrumCount(w.get()) >= before + 3; }, 3000));
    uint8_t s[4096];
    ASSERT_EQ(LastUsbSpectrum(w.get(), s, sizeof s), 854);
    const int peak = int(std::max_element(s, s + 854) - s);
    EXPECT_EQ(peak, 427 + 24000 / 187.5) << "187.5 Hz per byte, centre at 427";
    EXPECT_EQ(s[peak], 172);
    EXPECT_LT(*std::max_element(s, s + 400), 100) << "far from the tone only noise remains";
    EXPECT_EQ(w->usb.status_usb_open, 1);

    // Switched off, it closes the device and ends without an alarm.
    w->setup->EnableFFT = '0';
    TakeThread(w.get(), w->threads.thrFFT).join();
    EXPECT_EQ(w->usb.status_usb_open, 0);
    EXPECT_EQ(ExistError(w.get(), 5), 0);
    EXPECT_EQ(w->RemoteFail, 0);
}

TEST_F(StreamTest, ElevenFailedTransfersEndTheStreamWithItsAlarm) {
    root.Write("/sim/usb.txt", kTransceiver);
    root.Write("/sim/usb_iq.txt", "errors 11\n");
    StartVynReadFFT(w.get());
    ASSERT_TRUE(WaitUntil([&] { return w->setup->EnableFFT == '0'; }, 3000));
    TakeThread(w.get(), w->threads.thrFFT).join();
    EXPECT_GT(w->usb.err_counter, 10);
    EXPECT_EQ(ExistError(w.get(), 5), 1);
    EXPECT_EQ(w->RemoteFail, 1);
    EXPECT_EQ(w->usb.status_usb_open, 0);
}

// Every setup failure leaves through the same end: alarm 5, switch off,
// remote failure marked, device closed.
TEST_F(StreamTest, NoUsableDeviceEndsWithAlarm5) {
    struct Case {
        const char* name;
        const Platform& platform;
        const char* devices;  // the simulation's list
        const char* why;      // what the log says
    } const cases[] = {
        {"this machine's USB library", HostUsb(), nullptr, ""},
        {"no device of the maker", SimPlatform(), "Bus 001 Device 001: ID 1d6b:0002 root hub\n",
         "Cannot find KRT Device\n"},
        {"a receiver R2", SimPlatform(), "Bus 001 Device 007: ID 1209:7a56 receiver\n", "KRT R2\n"},
        {"a receiver R1", SimPlatform(), "Bus 001 Device 007: ID 1209:7a57 receiver\n", "KRT R1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.devices) root.Write("/sim/usb.txt", c.devices);
        UsePlatform(c.platform);
        DeleteErrore(w.get(), 5);
        w->RemoteFail = 0;
        w->setup->EnableFFT = '1';
        root.Write("/tmp/stderr", "");
        {
            StderrToFile err(root.At("/tmp/stderr"));
            std::thread t(VYNRead, w.get());
            const bool ended = WaitUntil([&] { return w->setup->EnableFFT == '0'; }, 2000);
            if (!ended) w->Run = 0;  // a device taken for streaming: stop it to fail cleanly
            t.join();
            w->Run = 1;
            EXPECT_TRUE(ended) << "the stream ran";
        }
        const std::string log = ReadFile(root.At("/tmp/stderr"));
        EXPECT_NE(log.find(c.why), std::string::npos) << log;
        EXPECT_EQ(ExistError(w.get(), 5), 1);
        EXPECT_EQ(w->setup->EnableFFT, '0');
        EXPECT_EQ(w->RemoteFail, 1);
        EXPECT_EQ(w->usb.status_usb_open, 0);
    }
}

TEST_F(StreamTest, TransceiverPresence) {
    struct Case {
        const char* devices;
        bool present;
    } const cases[] = {
        {nullptr, false},
        {kTransceiver, true},
        {"Bus 001 Device 007: ID 1209:7a56 receiver\nBus 001 Device 004: ID 0d8c:01af audio\n", false},
        {"Bus 001 Device 004: ID 0d8c:01af audio\nBus 002 Device 003: ID 1209:7a55 transceiver\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.devices ? c.devices : "no list");
        if (c.devices) root.Write("/sim/usb.txt", c.devices);
        EXPECT_EQ(VynOnUsb(w.get()), c.present);
    }
    UsePlatform(HostUsb());
    EXPECT_FALSE(VynOnUsb(w.get())) << "no transceiver on this machine's bus";
}

}  // namespace
