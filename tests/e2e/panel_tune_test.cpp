// The tuner screens driven through the simulated buttons against the
// emulator's tuner model: the automatic search started and stopped by its
// key, and the manual steps saved to a bank.

#include <cstdlib>
#include <string>
#include <vector>

#include "scenario_fixture.h"
#include "tuner/tuneword.h"

namespace {

// The tune memory of bank 0, antenna 2 (the 20 m band's antenna).
constexpr const char* kMemory = "/opt/set/atu_ant2.txt";

class TuneScenario : public PanelScenario {
protected:
    // The tuner in use and a small carrier on the dipole, as the search needs.
    void StartTuning() {
        Start({{"AutoTuneMode", "1"}});
        emu.Control("antenna dipole");
        emu.Control("drive 0.2");
        emu.Control("tx 1");
        buttons.Tap(kKey4);  // TUNE
        ASSERT_TRUE(WaitKeyLabel(kKey3, "TUNE C"));
    }
    // The tuner words sent after `from`, in order.
    std::vector<uint32_t> Words(size_t from) const {
        std::vector<uint32_t> out;
        for (const std::string& c : Sent(from))
            if (c.rfind("MT1", 0) == 0 && c.size() == 12)
                out.push_back(uint32_t(std::stoul(c.substr(3, 8), nullptr, 16)));
        return out;
    }
    // The words after `from` once the link has gone on to other commands for
    // a while, so that no queued step is still on its way.
    std::vector<uint32_t> SettledWords(size_t from) const {
        WaitUntil(
            [&] {
                const std::vector<std::string> got = Sent(from);
                size_t after = 0;
                for (const std::string& c : got) after = c.rfind("MT1", 0) == 0 ? 0 : after + 1;
                return after >= 8;
            },
            kWaitMs);
        return Words(from);
    }
    uint32_t EmulatorWord() {
        const size_t from = Mark();
        emu.Control("status");
        const std::string log = emu.Log();
        const size_t at = log.find(" tune=", from);
        return at == std::string::npos ? 0 : uint32_t(std::stoul(log.substr(at + 6), nullptr, 16));
    }
};

TEST_F(TuneScenario, TuneCSearchesAndStoresAndTheSameKeyAborts) {
    StartTuning();

    size_t from = Mark();
    buttons.Tap(kKey3);
    ASSERT_TRUE(WaitUntil([&] { return Words(from).size() >= 10; }, kWaitMs)) << "the search runs";
    EXPECT_TRUE(WaitKeyLabel(kKey3, "On"));
    buttons.Tap(kKey3);
    EXPECT_TRUE(WaitKeyLabel(kKey3, "Off"));
    ASSERT_NE(WaitForText(Err(), "COMPLETE AUTO TUNE", kWaitMs), std::string::npos);
    // Once the abort is through, no further step goes out.
    SettledWords(from);
    const size_t quiet = Mark();
    ASSERT_TRUE(WaitUntil([&] { return Sent(quiet).size() >= 8; }, kWaitMs));
    EXPECT_TRUE(Words(quiet).empty()) << "steps went on after the abort";
    EXPECT_FALSE(root.Exists(kMemory)) << "an aborted search stores nothing";

    from = Mark();
    buttons.Tap(kKey3);
    ASSERT_TRUE(WaitKeyLabel(kKey3, "On"));
    buttons.Tap(kKey1);  // BACK while searching stays on the page
    ASSERT_TRUE(WaitUntil([&] { return root.Exists(kMemory); }, 60000)) << "the search ends and stores";
    EXPECT_TRUE(WaitKeyLabel(kKey3, "Off"));
    const std::vector<uint32_t> words = Words(from);
    ASSERT_FALSE(words.empty());
    const uint32_t best = words.back();
    EXPECT_EQ(EmulatorWord(), best) << "the best setting is left on the tuner";
    char line[64];
    snprintf(line, sizeof line, "3117 14070000 1 %d %d %d\n", DecodeModoFromTuneval(best),
             DecodeInduttanzaFromTuneval(best), DecodeCapacitaFromTuneval(best));
    EXPECT_EQ(root.Read(kMemory), line);
    EXPECT_TRUE(WaitKeyLabel(kKey1, "BACK"));
    EXPECT_FALSE(LabelShown("MEM"));
    buttons.Tap(kKey1);
    EXPECT_TRUE(WaitKeyLabel(kKey1, "MEM")) << "BACK leaves once no search runs";
}

TEST_F(TuneScenario, ManualStepsRepeatWhileHeldAndSaveToABank) {
    StartTuning();
    size_t from = Mark();
    buttons.Tap(kKey6);  // MANUAL
    ASSERT_TRUE(WaitSent("MT;", from)) << "the tuner word is read first";
    ASSERT_TRUE(WaitKeyLabel(kKey2, "down L"));

    from = Mark();
    buttons.Hold(kKey3, 1500);  // up L
    const std::vector<uint32_t> up = SettledWords(from);
    ASSERT_GE(up.size(), 3u);
    // Steps queued while the link is busy go out as one word, so values may
    // skip or a word may go twice; they never go back.
    for (size_t i = 1; i < up.size(); i++)
        EXPECT_GE(DecodeInduttanzaFromTuneval(up[i]), DecodeInduttanzaFromTuneval(up[i - 1])) << i;
    EXPECT_GE(DecodeInduttanzaFromTuneval(up.back()), DecodeInduttanzaFromTuneval(up.front()) + 2) << "repeated";
    const int l = DecodeInduttanzaFromTuneval(up.back());
    EXPECT_TRUE(WaitKeyLabel(kKey3, std::to_string(l)));

    from = Mark();
    buttons.Hold(kKey5, 1500);  // up C
    const std::vector<uint32_t> c = SettledWords(from);
    ASSERT_GE(c.size(), 3u);
    for (size_t i = 1; i < c.size(); i++) {
        EXPECT_GE(DecodeCapacitaFromTuneval(c[i]), DecodeCapacitaFromTuneval(c[i - 1])) << i;
        EXPECT_EQ(DecodeInduttanzaFromTuneval(c[i]), l);
    }
    EXPECT_GE(DecodeCapacitaFromTuneval(c.back()), DecodeCapacitaFromTuneval(c.front()) + 2) << "repeated";
    const uint32_t word = c.back();
    EXPECT_EQ(EmulatorWord(), word);

    buttons.Tap(kKey1);  // BACK to the save page
    ASSERT_TRUE(WaitKeyLabel(kKey6, "SAVE"));
    EXPECT_FALSE(root.Exists(kMemory));
    buttons.Tap(kKey6);
    ASSERT_TRUE(WaitUntil([&] { return root.Exists(kMemory); }, kWaitMs));
    char line[64];
    snprintf(line, sizeof line, "3117 14070000 1 %d %d %d\n", DecodeModoFromTuneval(word),
             DecodeInduttanzaFromTuneval(word), DecodeCapacitaFromTuneval(word));
    EXPECT_EQ(root.Read(kMemory), line);
    EXPECT_TRUE(WaitKeyLabel(kKey3, "TUNE C")) << "back on the tune page";
}

}  // namespace
