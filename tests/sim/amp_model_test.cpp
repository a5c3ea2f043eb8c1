/*
 * Exercises the amplifier model inside the test process, with no port or emulator binary. Framing
 * and tuner maths are checked as plain functions; the physics tests set the bench and micro halves
 * of an AmpState, move it on with Advance or HandleCommand, and compare what Measure, Reading and
 * ToRaws derive from it. Fault tests arm a FaultPlan and use it up through TakeBeforeReply and
 * Spoil. Control tests send text lines through ApplyControl, which changes the state and the plan
 * together.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "amp/amp_state.hpp"
#include "amp/commands.hpp"
#include "amp/control.hpp"
#include "amp/crc8.hpp"
#include "amp/faults.hpp"
#include "amp/frame.hpp"
#include "amp/thermistor.hpp"
#include "amp/tuner_model.hpp"

namespace ampemu {
namespace {

TEST(Crc8, CatalogueAndLinkExamples) {
    struct Case {
        const char* text;
        unsigned crc;
    };
    for (const Case& c : {Case{"123456789", 0xA1}, Case{"ST;", 0x4D}, Case{"VSM;", 0xC2}}) {
        EXPECT_EQ(Crc8(c.text), c.crc) << c.text;
    }
    // Replies carry the CRC in upper case, so 0x4D is "4D" here and "4d" in the command below.
    EXPECT_EQ(FrameReply("ST;").substr(0, 2), "4D");
    EXPECT_TRUE(CommandCrcOk("4dST;"));
    EXPECT_FALSE(CommandCrcOk("4DST;"));  // commands carry lower-case hex
}

// ScanFrame reports on the front of its input only: two frames in a row give kFrame with 5 bytes
// consumed, and the caller scans again for the second. Incomplete input consumes nothing, so that
// more bytes can be added to it.
TEST(ScanFrame, FramesJunkAndPartialInput) {
    struct Case {
        std::string input;
        ScanKind kind;
        std::size_t consumed;
    };
    // In the last case, 60 letters without a ';' are too long for a frame. The final kMaxFrame - 1
    // bytes are kept because a frame could still begin among them.
    const Case cases[] = {
        {"4dST;", ScanKind::kFrame, 5},
        {"4dST;c2VSM;", ScanKind::kFrame, 5},
        {"4dST", ScanKind::kNeedMore, 0},
        {"\r\n4dST;", ScanKind::kJunk, 2},
        {"zz4dST;", ScanKind::kJunk, 2},                  // junk glued before a valid frame
        {std::string("4d\0ST;", 6), ScanKind::kJunk, 2},  // a non-printable breaks the frame
        {"4DST;", ScanKind::kFrame, 5},                   // a bad CRC is still one frame
        {std::string(60, 'A'), ScanKind::kJunk, 60 - (kMaxFrame - 1)},
    };
    for (const Case& c : cases) {
        const ScanResult r = ScanFrame(c.input);
        EXPECT_EQ(r.kind, c.kind) << c.input;
        EXPECT_EQ(r.consumed, c.consumed) << c.input;
    }
}

TEST(TunerWord, LayoutMatchesBitTable) {
    // C 5 -> word bits 15 and 4, L 3 -> word bits 1 and 3, side B -> bit 23.
    const std::uint32_t word = TunerWord(5, 3, kSideBBit);
    EXPECT_EQ(word, (1U << 23) | (1U << 15) | (1U << 4) | (1U << 3) | (1U << 1));
    EXPECT_EQ(TunerWord(256, 128, 0), (1U << 20) | (1U << 19));
    // Both values are 9 bits wide, so 512 steps cover each one. The third check makes sure that
    // capacitor bits do not leak into the inductor value, which would go unnoticed if the two were
    // only tested apart.
    for (unsigned v = 0; v < 512; ++v) {
        ASSERT_EQ(CapacitorsOf(TunerWord(v, 0, 0)), v);
        ASSERT_EQ(InductorsOf(TunerWord(0, v, 0)), v);
        ASSERT_EQ(InductorsOf(TunerWord(v, 0, 0)), 0U);
    }
}

TEST(TunerModel, BypassAndMatchableLoads) {
    const Network net = LossyNetwork();
    const Load dummy{AntennaKind::kDummy, 0, {}};
    EXPECT_DOUBLE_EQ(SwrFor(net, dummy, 14e6, kBypassBit), 1.0);
    // In bypass the SWR is that of the load itself against 50 ohms: 200 / 50 = 4.
    EXPECT_NEAR(SwrFor(net, Load{AntennaKind::kFixed, 0, {200, 0}}, 7e6, kBypassBit), 4.0, 1e-9);

    const Load vertical{AntennaKind::kVertical, DefaultResonanceHz(AntennaKind::kVertical), {}};
    const double freq = 14.07e6;
    EXPECT_GT(SwrFor(net, vertical, freq, kBypassBit), 5.0);
    double best = kMaxSwr;
    // An exhaustive search over 2 * 512 * 512 = 524288 settings. It shows that a good match exists
    // for this antenna, without saying which setting gives it.
    for (std::uint32_t side : {kSideABit, kSideBBit}) {
        for (unsigned c = 0; c < 512; ++c) {
            for (unsigned l = 0; l < 512; ++l)
                best = std::min(best, SwrFor(net, vertical, freq, TunerWord(c, l, side)));
        }
    }
    EXPECT_LT(best, 1.5);
}

// The networks worked out by hand: series coil (with its loss) and shunt
// capacitors on either side, and what a built tuner's parts and relays add.
TEST(TunerModel, NetworksFollowTheirParts) {
    const double f = 10e6, w = 2 * std::numbers::pi * f;
    const Impedance load(30, -80);
    // Three inductor steps in series: the reactance is wL, and the coil's loss is a resistance of
    // wL / Q.
    const Impedance zl(w * 3 * kIndLsbHenry / kInductorQ, w * 3 * kIndLsbHenry);
    // Five capacitor steps: a pure reactance of -1 / (wC), negative because it is capacitive.
    const Impedance zc(0, -1 / (w * 5 * kCapLsbFarad));
    // The tolerance is relative to the expected value, so it suits small and large impedances
    // alike.
    const auto near = [](Impedance a, Impedance b) { return std::abs(a - b) < 1e-9 * std::abs(b); };
    // Side A puts the capacitors across the load and the coil in series after them. Side B,
    // checked next, puts the coil in series with the load and the capacitors across the input.
    EXPECT_TRUE(near(NetworkInput(LossyNetwork(), load, f, TunerWord(5, 3, kSideABit)), zl + load * zc / (load + zc)));
    EXPECT_TRUE(
        near(NetworkInput(LossyNetwork(), load, f, TunerWord(5, 3, kSideBBit)), zc * (zl + load) / (zc + zl + load)));
    // With no capacitors switched in, the lossless coil adds just the imaginary part of zl.
    EXPECT_TRUE(
        near(NetworkInput(LosslessNetwork(), load, f, TunerWord(0, 3, kSideABit)), load + Impedance(0, zl.imag())));

    // Lossless parts dissipate nothing: a purely reactive load reflects
    // everything, unless the coil's own loss takes some (series resonance).
    const Load reactive{AntennaKind::kFixed, 0, {1e-3, -300}};
    // Near series resonance the reactances cancel and the resistance decides: 1e-3 ohms is
    // hopelessly far from 50, while the coil's loss in the next check adds enough to bring the SWR
    // under 100.
    EXPECT_GT(SwrFor(LosslessNetwork(), reactive, 28e6, TunerWord(0, 34, kSideABit)), 900);
    EXPECT_LT(SwrFor(LossyNetwork(), reactive, 28e6, TunerWord(0, 34, kSideABit)), 100);

    // A spread tuner: the same seed builds the same parts, each within 5 %;
    // with nothing switched in the relays and strays still show.
    const Network a = SpreadNetwork(7), b = SpreadNetwork(7), c = SpreadNetwork(8);
    EXPECT_EQ(a.capScale, b.capScale);
    EXPECT_NE(a.capScale, c.capScale);
    for (double v : a.capScale) EXPECT_NEAR(v, 1.0, 0.05);
    for (double v : a.indScale) EXPECT_NEAR(v, 1.0, 0.05);
    // A high load impedance and a high frequency make small stray parts show most clearly.
    const Impedance bare = NetworkInput(a, Impedance(600, 0), 30e6, TunerWord(0, 0, kSideABit));
    EXPECT_GT(std::abs(bare - Impedance(600, 0)), 10.0) << "relay contacts and strays";
    EXPECT_NE(NetworkInput(a, load, f, TunerWord(256, 0, kSideABit)),
              NetworkInput(LosslessNetwork(), load, f, TunerWord(256, 0, kSideABit)));
    // "spread" needs a seed and "lossless" takes none, so the two calls after this one give no
    // network.
    EXPECT_EQ(NetworkFromWords("spread", "7")->capScale, a.capScale);
    EXPECT_FALSE(NetworkFromWords("spread", "").has_value());
    EXPECT_FALSE(NetworkFromWords("lossless", "3").has_value());
}

// Jitter moves each reading within its share, both ways, the same after every start.
TEST(AmpPhysics, JitterSpreadsTheReadingsWithinItsShare) {
    // Each call starts from a fresh state with the same jitterState, which is what lets a second
    // call repeat the first one's series.
    auto readings = [] {
        AmpState s;
        s.bench.tx = true;
        s.bench.load = Load{AntennaKind::kFixed, 0, {150, 0}};
        s.bench.jitter = 0.02;
        s.bench.jitterState = 5;
        std::vector<Telemetry> out;
        for (int i = 0; i < 200; ++i) out.push_back(Reading(s));
        return out;
    };
    AmpState plain;
    plain.bench.tx = true;
    plain.bench.load = Load{AntennaKind::kFixed, 0, {150, 0}};
    // Measure gives the values without jitter, against which each Reading is compared as a ratio.
    const Telemetry exact = Measure(plain);
    const auto got = readings();
    double low = 1, high = 1;
    for (const Telemetry& t : got) {
        low = std::min({low, t.fwdW / exact.fwdW, t.reflW / exact.reflW});
        high = std::max({high, t.fwdW / exact.fwdW, t.reflW / exact.reflW});
        EXPECT_DOUBLE_EQ(t.swr, exact.swr) << "the true SWR stays";
    }
    EXPECT_GE(low, 0.98);
    EXPECT_LE(high, 1.02);
    // The bounds above would also hold without any jitter. These two demand that 200 readings
    // reach past 1.5 % of the allowed 2 % in both directions.
    EXPECT_LT(low, 0.985);
    EXPECT_GT(high, 1.015);
    EXPECT_EQ(readings()[17].reflW, got[17].reflW);
}

TEST(TunerModel, DipoleIsResonantNearItsFrequency) {
    const Load dipole;  // default: resonant at 14.1 MHz
    const Impedance z = LoadImpedance(dipole, 14.1e6);
    EXPECT_NEAR(z.real(), 73.0, 2.0);
    EXPECT_NEAR(z.imag(), 0.0, 1.0);
    EXPECT_LT(LoadImpedance(dipole, 13.5e6).imag(), -50.0);  // short of resonance: capacitive
    EXPECT_GT(LoadImpedance(dipole, 14.7e6).imag(), 50.0);
}

TEST(Thermistor, ReadingConvertsBackThroughTheDivider) {
    // At 25 degrees the thermistor equals the 10 kohm divider resistor, so the reading is half of
    // 4095, rounded up from 2047.5.
    EXPECT_EQ(ThermistorRaw(25.0), 2048);
    // One above full scale, so the first reading passes the falling-order check below.
    int previous = 4096;
    for (double t = -40; t <= 125; t += 5) {
        const int raw = ThermistorRaw(t);
        const double kohm = raw * 10.0 / (4095.0 - raw);
        // One percent, plus a small constant for the hot end, where the resistance is low and
        // rounding to a whole count weighs more.
        EXPECT_NEAR(kohm, ThermistorKohm(t), ThermistorKohm(t) * 0.01 + 0.003) << t;
        EXPECT_LT(raw, previous) << t;
        previous = raw;
    }
}

// The raw counts follow voltage, so power goes with their square.
double DecodeFwd(const Raws& r) { return kKfwd * r.fwd * r.fwd; }
// A share kKdir of the forward power is added back, so the reflected watts cannot be decoded from
// r.refl alone.
double DecodeRefl(const Raws& r) { return kKrefl * r.refl * r.refl + kKdir * DecodeFwd(r); }

TEST(AmpPhysics, RawReadingsDecodeToTheModelWatts) {
    AmpState s;
    s.bench.tx = true;
    s.bench.load = Load{AntennaKind::kFixed, 0, {150, 0}};  // |G|^2 = 0.25
    const Telemetry t = Measure(s);
    const Raws r = ToRaws(s, t);
    // One watt of drive with 13 dB of gain: 10^1.3 = 19.95 W.
    EXPECT_NEAR(t.fwdW, std::pow(10.0, 1.3), 1e-9);
    EXPECT_NEAR(DecodeFwd(r), t.fwdW, t.fwdW * 0.002);
    EXPECT_NEAR(DecodeRefl(r), t.fwdW * 0.25, 0.02);
    EXPECT_NEAR(kKpwin * r.pin * r.pin, 1.0, 0.002);
    EXPECT_NEAR(r.current * kAmpsPerRaw, t.amps, 0.01);

    s.micro.attenuator = 3;  // both pads: 5 dB less gain
    // 13 dB less 5 dB leaves 8 dB, or 10^0.8 = 6.31 W.
    EXPECT_NEAR(Measure(s).fwdW, std::pow(10.0, 0.8), 1e-9);
    s.bench.driveW = 20.0;
    s.micro.attenuator = 0;
    // 20 W with 13 dB of gain would be about 399 W, so the cap sets the result.
    EXPECT_DOUBLE_EQ(Measure(s).fwdW, PowerCapW(0));
}

TEST(AmpPhysics, HeatSinksWarmUnderLoadAndCoolFasterWithFan) {
    const Clock::time_point t0{};
    // Heats for 120 s (second 1 to 121) with the fan off, then cools for 60 s at fanPercent. The
    // fan setting comes after the heating, so both runs must reach the same hot temperature.
    auto warm = [&](int fanPercent) {
        AmpState s;
        s.bench.driveW = 5.0;
        s.micro.fanPercent = 0;
        Advance(s, t0 + std::chrono::seconds(1));
        s.bench.tx = true;
        Advance(s, t0 + std::chrono::seconds(121));
        const double hot = s.bench.t1;
        s.bench.tx = false;
        s.micro.fanPercent = fanPercent;
        Advance(s, t0 + std::chrono::seconds(181));
        return std::pair{hot, s.bench.t1};
    };
    const auto [hot, stillAir] = warm(0);
    const auto [hot2, fanned] = warm(100);
    EXPECT_GT(hot, 40.0);
    EXPECT_DOUBLE_EQ(hot, hot2);
    EXPECT_LT(stillAir, hot);
    EXPECT_LT(fanned, stillAir - 5.0);
    // Even a full fan cannot cool the heat sink below the surrounding air.
    EXPECT_GT(fanned, kAmbientC);
}

TEST(AmpPhysics, ReflectedThresholdTripsUntilHandshake) {
    AmpState s;
    s.bench.tx = true;
    // 5 ohms against 50 gives |G| = 45 / 55 = 0.82, so about 67 % of the power is reflected.
    s.bench.load = Load{AntennaKind::kFixed, 0, {5, 0}};  // most power comes back
    EXPECT_EQ(HandleCommand(s, "TS4095409515003700;"), "TS4095409515003700;");
    Advance(s, Clock::time_point{} + std::chrono::seconds(1));
    ASSERT_TRUE(s.micro.tripped);
    // The mask leaves out bit 7, the reset bit, which is set at start and has nothing to do with
    // the trip.
    EXPECT_EQ(s.micro.errorByte & 0x7F, 0x02);
    EXPECT_EQ(StatusNibble2(s), 0x07);  // transmitting, alarm, latch
    // The trip cuts the output although bench.tx is still true.
    EXPECT_DOUBLE_EQ(Measure(s).fwdW, 0.0);
    // This command is the handshake: it clears both the latch and the error bits.
    EXPECT_EQ(HandleCommand(s, "CPFFFF;"), "CPFFFF;");
    EXPECT_FALSE(s.micro.tripped);
    EXPECT_EQ(s.micro.errorByte & 0x7F, 0);
}

TEST(Faults, LowerCrcOnlyCountsWhenItChangesTheReply) {
    FaultPlan plan;
    plan.Arm(FaultMode::kLowerCrc, 1);
    // kLowerCrc is not handed out here, because whether it can act depends on the reply's CRC.
    // Spoil applies it and counts it down by itself.
    EXPECT_EQ(plan.TakeBeforeReply(), std::nullopt);
    EXPECT_EQ(plan.Spoil(std::nullopt, "42XX;"), "42XX;");  // digits only: nothing to lower
    // The count of 1 survived the reply before and is spent here, since "4D" has a letter to
    // lower. The next reply is then left alone.
    EXPECT_EQ(plan.Spoil(std::nullopt, "4DST;"), "4dST;");
    EXPECT_EQ(plan.Spoil(std::nullopt, "4DST;"), "4DST;");
}

// The faults that send one frame more than was asked for keep the reply itself intact.
TEST(Faults, AddedFramesTravelWithTheReply) {
    const std::string reply = FrameReply("ST;");
    struct Case {
        FaultMode mode;
        const char* previous;
        std::string before, after;  // bytes in front of and behind the reply
    };
    // kLate puts a rejection of the previous command in front: "SA2;" gives a framed "SA?;". With
    // no previous command nothing is added, yet the fault still counts as used, as the Armed check
    // shows.
    const Case cases[] = {
        {FaultMode::kExtra, "FM;", "", reply},
        {FaultMode::kLone, "FM;", "", ";"},
        {FaultMode::kLate, "SA2;", FrameReply("SA?;"), ""},
        {FaultMode::kLate, "", "", ""},  // nothing came before: the reply goes alone
    };
    for (const Case& c : cases) {
        FaultPlan plan;
        plan.Arm(c.mode, 1);
        const auto fault = plan.TakeBeforeReply();
        ASSERT_EQ(fault, c.mode) << c.previous;
        EXPECT_EQ(plan.Spoil(fault, reply, c.previous), c.before + reply + c.after) << c.previous;
        EXPECT_FALSE(plan.Armed(c.mode));
    }
    FaultPlan plan;
    plan.Arm(FaultMode::kNoise, 1);
    const std::string noisy = plan.Spoil(plan.TakeBeforeReply(), reply, "FM;");
    // The noise must be at least two bytes: some junk and the ';' that ends it.
    ASSERT_GT(noisy.size(), reply.size() + 1);
    EXPECT_EQ(noisy.substr(0, reply.size()), reply);
    const std::string junk = noisy.substr(reply.size());
    // The first ';' is also the last byte, so the noise forms one extra frame and not several.
    EXPECT_EQ(junk.find(';'), junk.size() - 1) << junk;
    EXPECT_EQ(junk.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos) << junk;
}

TEST(Control, FaultNamedAloneSpoilsOneReply) {
    for (std::string_view name : kFaultNames) {
        AmpState s;
        FaultPlan faults;
        const std::string line = "fault " + std::string(name);
        ASSERT_TRUE(ApplyControl(line, s, faults, Clock::time_point{}).understood) << line;
        const auto mode = FaultFromName(name);
        ASSERT_TRUE(mode.has_value()) << line;
        EXPECT_TRUE(faults.Armed(*mode)) << line;
        // This mode is spent in Spoil, not before the reply. The CRC of "ST;" is 4D, whose letter
        // gives it something to change.
        if (*mode == FaultMode::kLowerCrc) {
            faults.Spoil(std::nullopt, FrameReply("ST;"));
        } else {
            EXPECT_EQ(faults.TakeBeforeReply(), mode) << line;
        }
        EXPECT_FALSE(faults.Armed(*mode)) << line;
    }
}

TEST(Control, RejectedLinesChangeNothing) {
    const char* bad[] = {"tx 2",          "drive -1",          "drive",          "freq abc",        "antenna yagi",
                         "temp 20",       "error 1FF",         "status2 10",     "fault drop x",    "fault melt on",
                         "model 2",       "load 50",           "current lots",   "bogus",           "status extra",
                         "a b c d e f g", "network cardboard", "network spread", "network lossy 3", "jitter 30",
                         "jitter -1",     "jitter 2 0"};
    for (const char* line : bad) {
        // A fresh state and plan for each line, so that one line's effect cannot hide or cause
        // another's failure.
        AmpState s;
        FaultPlan faults;
        const std::string before = StateLine(s);
        EXPECT_FALSE(ApplyControl(line, s, faults, Clock::time_point{}).understood) << line;
        EXPECT_EQ(StateLine(s), before) << line;
        // StateLine is compared for the state, but the plan needs its own check: "fault drop x"
        // names a real mode and must not arm it when the count is bad.
        EXPECT_FALSE(faults.Armed(FaultMode::kDrop)) << line;
    }
}

TEST(Control, AcceptedLinesReachTheState) {
    AmpState s;
    FaultPlan faults;
    const Clock::time_point now{};
    for (const char* line : {"tx 1", "drive 2.5", "freq 7100000", "antenna dipole 7000000", "temp 40 45.5", "error 81",
                             "status2 4", "model 1", "silent 1", "network spread 12", "jitter 2 9"}) {
        EXPECT_TRUE(ApplyControl(line, s, faults, now).understood) << line;
    }
    const std::string state = StateLine(s);
    // The trailing blanks make the match exact: "tx=1 " would not be found in "tx=10".
    for (const char* want : {"tx=1 ", "drive=2.50 ", "freq=7100000 ", "t1=40.0 t2=45.5 ", "err=81 ", "model=1 ",
                             "load=dipole@7000000", "network=spread 12"}) {
        EXPECT_NE(state.find(want), std::string::npos) << want << " in " << state;
    }
    // Bit 0 comes from "tx 1" and bit 2 from "status2 4".
    EXPECT_EQ(StatusNibble2(s) & 0x05, 0x05);
    // No fault line was sent; "silent 1" is what arms kDrop.
    EXPECT_TRUE(faults.Armed(FaultMode::kDrop));
    // The control line gives jitter in percent, the state holds it as a fraction.
    EXPECT_DOUBLE_EQ(s.bench.jitter, 0.02);
    EXPECT_TRUE(ApplyControl("quit", s, faults, now).quit);
}

}  // namespace
}  // namespace ampemu
