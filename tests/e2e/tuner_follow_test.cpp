// Frequency following with the controller binary: the amplifier's own
// counter moves to another band, and the controller switches filter,
// thresholds, antenna and tuner once the amplifier stops transmitting.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/temp_root.h"

namespace {
using namespace std::chrono_literals;

// The commands a band change may send (fan and poll traffic left out).
std::vector<std::string> Switched(const std::vector<std::string>& cmds) {
    std::vector<std::string> out;
    for (const auto& c : cmds)
        for (const char* kind : {"SF", "TS", "SA", "MT", "AB", "AT", "FA", "AN"})
            if (c.rfind(kind, 0) == 0) out.push_back(c);
    return out;
}

constexpr const char* kFilters =
    "; test filters\n"
    "1800000 2000000 1\n"
    "3500000 4000000 1\n"
    "5330000 7300000 1\n"
    "10100000 14350000 1\n"
    "18068000 21450000 1\n"
    "24890000 29700000 1\n"
    "50000000 54000000 1\n"
    "0 54000000 0\n";

// 20 m on antenna 2, 40 m on antenna 1, both with the tuner in line.
constexpr const char* kBands =
    "!Gen\n"
    "40m 7000000 7300000 1 1 0 0 0.0\n"
    "20m 14000000 14350000 1 2 0 0 0.0\n";

// Thresholds high enough to be capped, except the current: 10 A on 20 m, 5 A on 40 m.
constexpr const char* kConfig =
    "7000000 7200000 80.0 3938.8 30.0 3003.2 10.0 1347.4 -0.007 1000 5 1000 1000 160 100 120 125 80 150 200 75 "
    "240 50 8\n"
    "14000000 14350000 80.0 3952.7 30.0 2992.7 10.0 1351.5 -0.007 1000 10 1000 1000 90 60 67 75 45 90 112 45 "
    "135 30 5\n"
    "54000000 54000000 80.0 3999.2 30.0 2952.0 10.0 1366.7 -0.007 10 20 25 70 20 14 15 17 10 21 25 10 30 7 2\n";

TEST(TunerFollow, BandChangeIsAppliedOnlyWhenTransmissionEnds) {
    TempRoot root;
    root.Write("/opt/set/filter.txt", kFilters);
    root.Write("/opt/set/antenna.txt", kBands);
    root.Write("/opt/set/config.txt", kConfig);
    // A tuning stored for 7.100 MHz on antenna 1: C 7, L 122, side A.
    root.Write("/opt/set/atu_ant1.txt", "2120 7100000 1 2 122 7\n");
    AmpEmu emu(root.path());
    emu.Control("thermal 0");
    const pid_t pid = Spawn({KARVEL_BIN}, {"KARVEL_ROOT=" + root.path(), "KARVEL_PLATFORM=sim"}, root.At("/karvel.out"),
                            root.At("/karvel.err"), root.path());

    // The first band evaluation of the display loop, at 14.070 MHz.
    ASSERT_NE(WaitForText(emu.logPath(), "RX SA2; ok", 40000), std::string::npos) << ReadFile(root.At("/karvel.err"));
    std::this_thread::sleep_for(1500ms);

    emu.Control("tx 1");
    // The counter moves only once the controller has decoded a status reply
    // that says "transmitting": two status polls after the switch prove it.
    const size_t txMark = emu.Log().size();
    const size_t firstPoll = WaitForText(emu.logPath(), "RX ST; ok", 5000, txMark);
    ASSERT_NE(firstPoll, std::string::npos);
    ASSERT_NE(WaitForText(emu.logPath(), "RX ST; ok", 5000, firstPoll), std::string::npos);
    emu.Control("freq 7100000");
    const size_t txFrom = emu.Log().size();
    std::this_thread::sleep_for(2000ms);
    EXPECT_EQ(Switched(emu.Received(txFrom)), std::vector<std::string>{}) << "nothing switches while transmitting";

    const size_t rxFrom = emu.Log().size();
    emu.Control("tx 0");
    ASSERT_NE(WaitForText(emu.logPath(), "RX MT1", 5000, rxFrom), std::string::npos);
    std::this_thread::sleep_for(1000ms);
    const std::vector<std::string> expected = {"SF3000004;", "TS4095409540951457;", "SA1;", "MT10004AA9C;"};
    EXPECT_EQ(Switched(emu.Received(rxFrom)), expected);

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(WaitExit(pid, 10000), 0);
}
}  // namespace
