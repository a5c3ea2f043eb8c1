// The automatic tuning search over the link against the amplifier emulator's
// tuner model, judged by the brute-force optimum of sim/tunebest.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "amp/alarms.h"
#include "amp/commands.h"
#include "amp/link.h"
#include "amp/ring.h"
#include "support/process.h"
#include "support/temp_root.h"
#include "tuner/memory.h"
#include "tuner/tune.h"
#include "tuner/tuneword.h"

namespace {
using namespace std::chrono_literals;

struct Optimum {
    double swr = 0;
    uint32_t word = 0;
};

// The tool's best setting of a kind ("any" tuner word, "bit" single-bit) for
// a load ("dipole", "load 5 -300" ...) on the emulator's network ("lossy",
// "lossless", "spread 7").
Optimum Tunebest(const std::string& load, int freq, const std::string& kind, const std::string& network = "lossy") {
    std::string bin = AMPEMU_BIN;
    bin = bin.substr(0, bin.rfind('/')) + "/tunebest";
    std::string cmd = bin + " --network " + network + " " + load + " " + std::to_string(freq);
    Optimum o;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return o;
    char line[256];
    while (fgets(line, sizeof line, p)) {
        unsigned word = 0;
        if (kind + " " == std::string(line).substr(0, kind.size() + 1) &&
            sscanf(line + kind.size(), " swr=%lf c=%*u l=%*u side=%*c word=%X", &o.swr, &word) == 2)
            o.word = word;
    }
    pclose(p);
    return o;
}

Optimum BestSingleBit(const std::string& load, int freq) { return Tunebest(load, freq, "bit"); }

struct EmuState {
    double swr = 0;
    uint32_t tune = 0;
};

class TunerSearch : public ::testing::Test {
protected:
    void SetUp() override {
        snprintf(w->setup->LinPort, sizeof w->setup->LinPort, "/dev/ttyAMA0");
        InitTabErrori(w.get());
        w->AutoTuneMode = 1;
        w->ModeWorkIdx = 0;
        w->AutoTuneMaxCicli = 0;
        w->SWRescAutoTune = 0;
        w->NumBanco = 2;
        for (int antenna = 0; antenna < 3; ++antenna) LoadTabAtu(w.get(), 2, antenna);  // bank 2's memory in use
        w->AntennaIdx = 1;
        emu.Control("drive 0.2");
        emu.Control("tx 1");
    }
    void TearDown() override {
        w->Run = 0;
        if (link.joinable()) link.join();
    }
    void Start() {
        link = std::thread(Linear, w.get());
        ASSERT_TRUE(WaitUntil([&] { return emu.Received().size() >= 4; }, 10000));
    }
    void At(int freq, const std::string& load) {
        w->Frequenza = freq;
        emu.Control("freq " + std::to_string(freq));
        emu.Control(load);
    }
    // Sets a tuner word on the amplifier and waits until it is there.
    void SetWord(uint32_t word) {
        w->TuneVal = word;
        IncPNTIn_CMDLinear(CMD_MT_SET, w.get());
        ASSERT_TRUE(WaitUntil([&] { return State().tune == word; }, 5000));
    }
    EmuState State() {
        size_t from = emu.Log().size();
        emu.Control("status");
        EmuState s;
        std::string log = emu.Log();
        size_t at = log.find("STATE ", from);
        if (at == std::string::npos) return s;
        size_t sw = log.find(" swr=", at), tu = log.find(" tune=", at);
        if (sw != std::string::npos) s.swr = std::stod(log.substr(sw + 5));
        if (tu != std::string::npos) s.tune = uint32_t(std::stoul(log.substr(tu + 6), nullptr, 16));
        return s;
    }
    std::string LastWordSent(size_t from) {
        std::string last;
        for (const std::string& c : emu.Received(from))
            if (c.rfind("MT1", 0) == 0) last = c;
        return last;
    }
    static std::string MtText(uint32_t word) {
        char b[16];
        snprintf(b, sizeof b, "MT1%08X;", word);
        return b;
    }
    static std::string SlotLine(int slot, int freq, uint32_t word) {
        char b[64];
        snprintf(b, sizeof b, "%d %d 1 %d %d %d\n", slot, freq, DecodeModoFromTuneval(word),
                 DecodeInduttanzaFromTuneval(word), DecodeCapacitaFromTuneval(word));
        return b;
    }
    bool RunSearch(int fine, int timeoutMs = 60000) {
        w->TuneFine = uint8_t(fine);
        GoTune(w.get());
        if (w->StatoTune == 0) return false;
        return WaitUntil([&] { return w->StatoTune == 0; }, timeoutMs);
    }

    TempRoot root;
    TestWorks w;
    AmpEmu emu{root.path()};
    std::thread link;
};

TEST_F(TunerSearch, CompleteSearchEndsAtTheBestSingleBitSettingAndStoresIt) {
    At(14070000, "antenna dipole");
    const Optimum best = BestSingleBit("dipole", 14070000);
    ASSERT_GT(best.word, 0u) << "tunebest not available";
    Start();
    const size_t from = emu.Log().size();
    ASSERT_TRUE(RunSearch(0));

    const EmuState s = State();
    EXPECT_EQ(s.tune, uint32_t(w->TuneVal));
    // The controller reads quantised powers, so a setting within a hair of the optimum may win.
    EXPECT_LE(s.swr, best.swr + 0.03) << std::hex << s.tune << " vs best " << best.word;
    EXPECT_EQ(LastWordSent(from), MtText(w->TuneVal)) << "the best word is sent last";
    EXPECT_EQ(root.Read("/opt/set/atu_ant2_b2.txt"), SlotLine(3117, 14070000, w->TuneVal));
    EXPECT_EQ(LoadTuneValFromTabRam(w.get(), 3117, 1).valid, 1);
    EXPECT_EQ(ExistError(w.get(), 18), 0);
}

TEST_F(TunerSearch, FineSearchImprovesANearbySetting) {
    At(7100000, "antenna wire");
    Start();
    SetWord(MakeTuneWord(8, 128, 2));  // the best single-bit setting of this load
    const double before = State().swr;
    ASSERT_GT(before, 2.0);
    ASSERT_TRUE(RunSearch(1));
    const EmuState after = State();
    EXPECT_EQ(after.tune, uint32_t(w->TuneVal));
    EXPECT_LT(after.swr, 1.5) << "from " << before;
    EXPECT_EQ(root.Read("/opt/set/atu_ant2_b2.txt"), SlotLine(2120, 7100000, w->TuneVal));
}

TEST_F(TunerSearch, TargetSwrEndsTheSearchAtOnce) {
    At(14070000, "antenna dummy");
    w->SWRescAutoTune = 1.5f;
    Start();
    const size_t from = emu.Log().size();
    ASSERT_TRUE(RunSearch(0, 10000));
    // A resend after a lost reply repeats the word just written: count changes of word.
    int words = 0;
    std::string last;
    for (const std::string& c : emu.Received(from)) {
        if (c.rfind("MT1", 0) != 0 || c == last) continue;
        last = c;
        ++words;
    }
    // Three set-up steps (start, carrier, side A) and the step whose first reading met the target.
    EXPECT_LE(words, 4);
    EXPECT_EQ(w->TuneVal, MakeTuneWord(1, 1, 2));
    EXPECT_EQ(LastWordSent(from), MtText(w->TuneVal));
    EXPECT_EQ(root.Read("/opt/set/atu_ant2_b2.txt"), SlotLine(3117, 14070000, w->TuneVal));
}

TEST_F(TunerSearch, BestAboveSixRaisesAlarm18AndStoresNothing) {
    At(7100000, "antenna dipole");  // far off resonance: no single-bit setting gets below 14
    ASSERT_GT(BestSingleBit("dipole", 7100000).swr, 6.0);
    Start();
    ASSERT_TRUE(RunSearch(0));
    EXPECT_EQ(ExistError(w.get(), 18), 1);
    EXPECT_FALSE(root.Exists("/opt/set/atu_ant2_b2.txt"));
    EXPECT_EQ(LoadTuneValFromTabRam(w.get(), 2120, 1).valid, 0);
}

// The step that sees the amplifier's alarm is followed by the protection
// handshake before the next step; the search then goes on to its end.
TEST_F(TunerSearch, AmplifierAlarmIsResetBeforeTheNextStep) {
    At(14070000, "antenna dummy");
    Start();
    SetWord(MakeTuneWord(20, 20, 2));
    w->TuneFine = 1;
    GoTune(w.get());
    ASSERT_TRUE(WaitUntil([&] { return w->search.cnttune >= 5; }, 10000));
    const size_t from = emu.Log().size();
    emu.Control("status2 2");
    ASSERT_TRUE(WaitUntil([&] { return w->StatoTune == 0; }, 30000));
    const auto got = emu.Received(from);
    size_t cp = 0;
    while (cp < got.size() && got[cp] != "CPFFFF;") ++cp;
    ASSERT_LT(cp, got.size()) << "no protection handshake";
    int wordsBefore = 0;
    for (size_t i = 0; i < cp; ++i) wordsBefore += got[i].rfind("MT1", 0) == 0;
    EXPECT_LE(wordsBefore, 2) << "steps went on under the alarm";
    EXPECT_EQ(got[cp + 1], "ST;");
    int wordsAfter = 0;
    for (size_t i = cp; i < got.size(); ++i) wordsAfter += got[i].rfind("MT1", 0) == 0;
    EXPECT_GT(wordsAfter, 10) << "the search went on after the handshake";
    EXPECT_TRUE(root.Exists("/opt/set/atu_ant2_b2.txt"));
}

TEST_F(TunerSearch, TuneKeyAbortsWithoutStoring) {
    At(14070000, "antenna dipole");
    Start();
    w->TuneFine = 0;
    GoTune(w.get());
    ASSERT_TRUE(WaitUntil([&] { return w->search.cnttune >= 10; }, 10000));
    GoTune(w.get());  // the TUNE key again
    EXPECT_EQ(w->StatoTune, 0);
    const uint32_t word = w->TuneVal;
    std::this_thread::sleep_for(500ms);
    const size_t from = emu.Log().size();
    std::this_thread::sleep_for(500ms);
    for (const std::string& c : emu.Received(from)) EXPECT_NE(c.rfind("MT1", 0), 0u) << c;
    EXPECT_EQ(w->TuneVal, word);
    EXPECT_FALSE(root.Exists("/opt/set/atu_ant2_b2.txt"));
    EXPECT_EQ(ExistError(w.get(), 18), 0);
}

// The deep search against the emulator on loads the complete search serves
// badly: readings at the cap nearly everywhere, a plateau at the cap before
// the best, the better side reading worse on coarse settings. On the
// emulator's lossy coils and on lossless ones (so that nothing rests on the
// emulator's loss), and with jitter on the readings: within 0.05 of that
// network's best, sent last and stored.
TEST_F(TunerSearch, DeepSearchReachesTheNetworksBestOnHardLoads) {
    struct Case {
        int freq;
        const char* load;  // control line and tunebest words alike
        int slot;
    } const cases[] = {
        {10037000, "load 37.8 -941.9", 2707},
        {6486000, "load 9.5 494", 1997},
        {28100000, "load 409 -917", 4099},
        {5429000, "load 27 -420.7", 1786},
    };
    w->setup->AutoTuneTipo = '1';
    Start();
    for (const char* network : {"lossless", "lossy"})
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.load) + " on the " + network + " network");
            emu.Control(std::string("network ") + network);
            emu.Control(std::string(network) == "lossy" ? "jitter 2 7" : "jitter 0");
            At(k.freq, k.load);
            const Optimum best = Tunebest(k.load, k.freq, "any", network);
            ASSERT_GT(best.word, 0u) << "tunebest not available";
            SetWord(MakeTuneWord(0, 0, 2));
            const size_t from = emu.Log().size();
            ASSERT_TRUE(RunSearch(0, 30000));
            const EmuState s = State();
            EXPECT_EQ(s.tune, uint32_t(w->TuneVal));
            EXPECT_LE(s.swr, best.swr + 0.05) << std::hex << s.tune << " vs best " << best.word;
            EXPECT_EQ(LastWordSent(from), MtText(w->TuneVal));
            EXPECT_EQ(ExistError(w.get(), 18), 0);
            EXPECT_EQ(LoadTuneValFromTabRam(w.get(), k.slot, 1).valid, 1);
        }
}

// Replies lost in the middle of a deep search: the link resends, the search
// still ends on its best, every word it sent sets one side only, and the link
// goes on polling afterwards.
TEST_F(TunerSearch, DeepSearchRidesOverLostReplies) {
    At(14070000, "antenna dipole");
    const Optimum best = Tunebest("dipole", 14070000, "any");
    ASSERT_GT(best.word, 0u) << "tunebest not available";
    w->setup->AutoTuneTipo = '1';
    Start();
    SetWord(MakeTuneWord(0, 0, 2));  // the steps before the first setting send the present word
    const size_t from = emu.Log().size();
    w->TuneFine = 0;
    GoTune(w.get());
    ASSERT_TRUE(WaitUntil([&] { return w->search.cnttune >= 10; }, 10000));
    emu.Control("fault drop 3");
    ASSERT_TRUE(WaitUntil([&] { return w->StatoTune == 0; }, 30000));
    const size_t after = emu.Log().size();
    for (const std::string& c : emu.Received(from)) {
        if (c.rfind("MT1", 0) != 0) continue;
        const uint32_t word = uint32_t(std::stoul(c.substr(3, 8), nullptr, 16));
        const uint32_t mode = word & kTuneModeBits;
        EXPECT_TRUE(mode == kTuneSideABit || mode == kTuneSideBBit) << c;
    }
    EXPECT_NE(emu.Log().find("TX (dropped)", from), std::string::npos) << "no reply was lost";
    EXPECT_EQ(LastWordSent(from), MtText(w->TuneVal));
    EXPECT_LE(State().swr, best.swr + 0.05);
    EXPECT_TRUE(WaitUntil([&] { return emu.Received(after).size() >= 3; }, 5000)) << "the link stopped polling";
}
}  // namespace
