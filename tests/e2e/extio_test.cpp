// The controller following the VYN transceiver over its EXT IO link: the
// frequency, the tune power, the transmit-triggered and key-started tunes,
// the spectrum plot and the silence alarm, against the transceiver and the
// amplifier emulators.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "scenario_fixture.h"
#include "support/vynemu.h"

namespace {

// 40 m with 0.7 W of tune power, 20 m on antenna 2 with 5 W, the VYN interface.
constexpr const char* kBands =
    "!Vyn\n"
    "40m 7000000 7300000 1 1 0 0 0.7\n"
    "20m 14000000 14350000 1 2 0 0 5.0\n";

class ExtIoScenario : public PanelScenario {
protected:
    void Prepare() override {
        root.Write("/opt/set/antenna.txt", kBands);
        vyn = std::make_unique<VynEmu>(root.path());
        ASSERT_TRUE(vyn->running());
    }
    // Until the amplifier link has sent everything queued (it then polls the counter).
    void WaitIdle() const { WaitSent("FM;", Mark()); }
    size_t VynMark() const { return vyn->Log().size(); }
    bool WaitVyn(const std::string& line, size_t from) const {
        return WaitForText(vyn->logPath(), line + "\n", kWaitMs, from) != std::string::npos;
    }
    // The band-change commands among what the amplifier received, in order.
    std::vector<std::string> Switched(size_t from) const {
        std::vector<std::string> out;
        for (const auto& c : Sent(from))
            for (const char* kind : {"FA", "SF", "TS", "SA", "MT"})
                if (c.rfind(kind, 0) == 0) out.push_back(kind);
        return out;
    }
    // From the frequency command to the tuner's, each command of the change
    // is followed by a status poll: the poll alternates with one command.
    static bool Alternates(const std::vector<std::string>& sent) {
        const auto starts = [](const char* kind) {
            return [kind](const std::string& c) { return c.rfind(kind, 0) == 0; };
        };
        const auto fa = std::find_if(sent.begin(), sent.end(), starts("FA"));
        const auto mt = std::find_if(fa, sent.end(), starts("MT"));
        if (mt == sent.end()) return false;
        for (auto c = fa; c != mt; ++c)
            if (!starts("ST")(*c) && !starts("ST")(*(c + 1))) return false;
        return true;
    }
    bool WaitSwitched(const std::vector<std::string>& want, size_t from) const {
        return WaitUntil([&] { return Switched(from) == want; }, kWaitMs);
    }

    std::unique_ptr<VynEmu> vyn;
};

TEST_F(ExtIoScenario, FollowsTheTransceiversFrequencyAndTunePowerAndSurvivesSilenceAndLoss) {
    Start();
    // The transceiver starts on 7.1 MHz: the 40 m row's tune power goes out.
    ASSERT_TRUE(WaitVyn("RX TQ0700;", 0)) << vyn->Log();
    ASSERT_TRUE(WaitSent("SA1;", 0));
    WaitIdle();

    size_t amp = Mark(), trx = VynMark();
    vyn->Control("freq 14070000");
    EXPECT_TRUE(WaitSwitched({"FA", "SF", "TS", "SA", "MT"}, amp)) << testing::PrintToString(Sent(amp));
    EXPECT_TRUE(WaitSent("FA00014070000;", amp));
    EXPECT_TRUE(Alternates(Sent(amp))) << "a status poll after each command: " << testing::PrintToString(Sent(amp));
    EXPECT_TRUE(WaitSent("SA2;", amp));
    EXPECT_TRUE(WaitVyn("RX TQ5000;", trx));

    // Silence raises alarm 8; the link goes on when the data resume.
    size_t err = ReadFile(Err()).size();
    vyn->Control("silent 1");
    EXPECT_NE(WaitForText(Err(), "TIMEOUT EXT IO 1", kWaitMs, err), std::string::npos);
    EXPECT_NE(WaitForText(Err(), "err:8\n", kWaitMs, err), std::string::npos);
    vyn->Control("silent 0");
    amp = Mark();
    vyn->Control("freq 7050000");
    EXPECT_TRUE(WaitSent("SA1;", amp)) << "following again";

    // The transceiver goes away and comes back: the port is reopened.
    err = ReadFile(Err()).size();
    vyn.reset();
    EXPECT_NE(WaitForText(Err(), "Serial: port /dev/QUEXSER lost", kWaitMs, err), std::string::npos);
    vyn = std::make_unique<VynEmu>(root.path());
    ASSERT_TRUE(vyn->running());
    EXPECT_NE(WaitForText(Err(), "OK works->serFD=", kWaitMs, err), std::string::npos);
    amp = Mark();
    vyn->Control("freq 14100000");
    EXPECT_TRUE(WaitSent("SA2;", amp)) << ReadFile(Err()).substr(err);
}

// A block cut short and run into the next message, or a header the silence
// left alone, carries no frequency the transceiver had: the amplifier gets
// only the transceiver's own.
TEST_F(ExtIoScenario, BrokenBlocksAreNotActedOn) {
    Start();
    ASSERT_TRUE(WaitSent("SA1;", 0));
    WaitIdle();
    const size_t amp = Mark();
    size_t trx = VynMark();
    // The blocks alternate between the two VFOs; only the active one's counts.
    for (int i = 0; i < 4; i++) {
        vyn->Control("cut 5");
        ASSERT_TRUE(WaitVyn("TX cut status block, 5 bytes", trx));
        trx = VynMark();
    }
    const size_t err = ReadFile(Err()).size();
    vyn->Control("cut 0 silent");
    ASSERT_TRUE(WaitVyn("TX cut status block, 0 bytes, then silent", trx));
    EXPECT_NE(WaitForText(Err(), "partial message dropped", kWaitMs, err), std::string::npos);
    vyn->Control("silent 0");
    vyn->Control("freq 14070000");
    EXPECT_TRUE(WaitSent("FA00014070000;", amp)) << "following goes on";
    for (const std::string& c : Sent(amp)) EXPECT_TRUE(c.rfind("FA", 0) != 0 || c == "FA00014070000;") << c;
}

TEST_F(ExtIoScenario, TransmittingStartsASearchAndTheTuneKeyAsksForTheCarrier) {
    // A target any setting meets: each search ends at its first measurement.
    Start({{"AutoTuneMode", "1"}, {"SWRescAutoTune", "300"}});
    emu.Control("antenna dipole");
    emu.Control("drive 0.2");
    emu.Control("tx 1");

    size_t err = ReadFile(Err()).size(), trx = VynMark();
    vyn->Control("tx 1");
    EXPECT_NE(WaitForText(Err(), "START AUTO TUNE", kWaitMs, err), std::string::npos);
    EXPECT_TRUE(WaitVyn("RX RX;", trx)) << "the radio back to receive at the end";

    // The TUNE key tunes with a carrier asked of the radio. Until the end of
    // the last search has settled (ten display passes after "RX;") the key
    // answers "NO TUNE!!" and is pressed again.
    buttons.Tap(kKey4);  // TUNE
    ASSERT_TRUE(WaitKeyLabel(kKey3, "TUNE C"));
    trx = VynMark();
    bool started = false;
    for (int i = 0; i < 20 && !started; i++) {
        err = ReadFile(Err()).size();
        buttons.Tap(kKey3);
        ASSERT_TRUE(WaitUntil(
            [&] {
                const std::string t = ReadFile(Err()).substr(err);
                started = t.find("a-START TUNE!!") != std::string::npos;
                return started || t.find("NO TUNE!!") != std::string::npos;
            },
            kWaitMs));
    }
    ASSERT_TRUE(started);
    const size_t carrier = WaitForText(vyn->logPath(), "RX TU120;TX2;\n", kWaitMs, trx);
    ASSERT_NE(carrier, std::string::npos) << vyn->Log().substr(trx);
    EXPECT_TRUE(WaitVyn("RX RX;", carrier));
}

// The screen's trace: the highest white pixel column near the top line of the grid.
int TonePeakX(const std::string& screen) {
    constexpr int kW = 800;
    if (screen.size() < size_t(kW) * 480 * 4) return -1;
    const auto* px = reinterpret_cast<const unsigned char*>(screen.data());
    for (int y = 60; y < 66; y++)
        for (int x = 71; x < 758; x++) {
            const unsigned char* p = px + (size_t(y) * kW + x) * 4;
            if (p[0] == 255 && p[1] == 255 && p[2] == 255) return x;
        }
    return -1;
}

TEST_F(ExtIoScenario, ATestToneShowsAtItsOffsetInViewsFourAndFive) {
    Start({{"ViewType", "4"}});
    // 0 dBm at +20 kHz: 107 bins right of the centre, on the top line of the default scale.
    vyn->Control("tone 20000 0");
    // View 4: point 534 of 854 over the 688 pixels of the grid.
    EXPECT_TRUE(WaitUntil([&] { return std::abs(TonePeakX(Screen()) - 500) <= 2; }, kWaitMs)) << TonePeakX(Screen());
    buttons.Tap(kKey6);  // VIEW
    ASSERT_TRUE(WaitUntil([&] { return Setting("ViewType") == "5"; }, kWaitMs));
    // View 5: point 534 - 213 of 427, twice as wide.
    EXPECT_TRUE(WaitUntil([&] { return std::abs(TonePeakX(Screen()) - 587) <= 2; }, kWaitMs)) << TonePeakX(Screen());
}
}  // namespace
