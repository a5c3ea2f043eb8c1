/*
 * Models an antenna behind a switched L-network and works out the SWR the amplifier sees.
 * LoadImpedance gives the load at a frequency; NetworkInput unpacks the tuner word into capacitor
 * and inductor values, turns them into an admittance and an impedance with ShuntOf and SeriesOf,
 * and lets Through combine them with the load. ReflectedShare and SwrFor reduce the result to one
 * number. Results depend only on the arguments, with no state kept between calls.
 */
#include "amp/tuner_model.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace ampemu {
namespace {

// Word bit that carries each value bit, least significant value bit first.
constexpr std::array<int, 9> kCapBits{15, 2, 4, 6, 14, 12, 10, 8, 20};
// The two tables share no bit and avoid mode bits 16, 18 and 23, so the parts of a word can be
// ORed together. Capacitor value 3 sets bits 15 and 2 (0x8004); inductor value 5 sets bits 1 and 5
// (0x22).
constexpr std::array<int, 9> kIndBits{1, 3, 5, 7, 13, 11, 9, 19, 21};

// A wire antenna as a lossy open transmission line: Z = Rloss + Z0 coth(a + jb)
// with b = (pi/2) f/f0. The attenuation a grows with electrical length (more
// radiation) and saturates, so far off resonance the impedance stays finite.
struct StubAntenna {
    double z0;
    double a0;
    double lossOhm;
    double aMax;
};

constexpr StubAntenna kDipole{1000.0, 0.0731, 0.0, 0.35};  // 73 ohm at resonance
constexpr StubAntenna kWire{500.0, 0.072, 15.0, 0.35};     // end-fed over ground
constexpr StubAntenna kVertical{400.0, 0.09, 8.0, 0.35};   // whip with ground loss

// freqHz and f0Hz must be above zero. At resonance b is pi/2 and coth turns into tanh(a), which
// for the dipole gives 1000 * tanh(0.0731), about 73 ohms. At twice f0 the dipole's a is held at
// 0.35 and the result is about 2970 ohms.
Impedance StubImpedance(const StubAntenna& s, double freqHz, double f0Hz) {
    const double x = freqHz / f0Hz;
    const double a = std::min(s.a0 * x * x * x * x, s.aMax);
    const double b = std::numbers::pi / 2.0 * x;
    return Impedance(s.lossOhm, 0.0) + s.z0 / std::tanh(Impedance(a, b));
}

unsigned Gather(std::uint32_t word, const std::array<int, 9>& bits) {
    unsigned value = 0;
    for (std::size_t i = 0; i < bits.size(); ++i) {
        if ((word >> bits[i]) & 1U) value |= 1U << i;
    }
    return value;
}

std::uint32_t Scatter(unsigned value, const std::array<int, 9>& bits) {
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < bits.size(); ++i) {
        if ((value >> i) & 1U) word |= 1U << bits[i];
    }
    return word;
}

}  // namespace

// kFixed is absent: "load" yields nullopt here although AntennaName prints it.
std::optional<AntennaKind> AntennaFromName(std::string_view name) {
    if (name == "dummy") return AntennaKind::kDummy;
    if (name == "dipole") return AntennaKind::kDipole;
    if (name == "wire") return AntennaKind::kWire;
    if (name == "vertical") return AntennaKind::kVertical;
    return std::nullopt;
}

const char* AntennaName(AntennaKind kind) {
    switch (kind) {
    case AntennaKind::kDummy:
        return "dummy";
    case AntennaKind::kDipole:
        return "dipole";
    case AntennaKind::kWire:
        return "wire";
    case AntennaKind::kVertical:
        return "vertical";
    case AntennaKind::kFixed:
        return "load";
    }
    return "?";
}

double DefaultResonanceHz(AntennaKind kind) {
    switch (kind) {
    case AntennaKind::kWire:
        return 3.3e6;  // about 23 m of wire
    case AntennaKind::kVertical:
        return 30e6;  // a 2.5 m whip
    default:
        return 14.1e6;
    }
}

std::string DescribeLoad(const Load& load) {
    char buf[64];
    switch (load.kind) {
    case AntennaKind::kDummy:
        return "dummy";
    case AntennaKind::kFixed:
        std::snprintf(buf, sizeof buf, "load(%.2f,%.2f)", load.fixed.real(), load.fixed.imag());
        return buf;
    default:
        std::snprintf(buf, sizeof buf, "%s@%.0f", AntennaName(load.kind), load.f0Hz);
        return buf;
    }
}

Impedance LoadImpedance(const Load& load, double freqHz) {
    switch (load.kind) {
    case AntennaKind::kDummy:
        return {kSystemOhm, 0.0};
    case AntennaKind::kFixed:
        return load.fixed;
    case AntennaKind::kDipole:
        return StubImpedance(kDipole, freqHz, load.f0Hz);
    case AntennaKind::kWire:
        return StubImpedance(kWire, freqHz, load.f0Hz);
    case AntennaKind::kVertical:
        return StubImpedance(kVertical, freqHz, load.f0Hz);
    }
    return {kSystemOhm, 0.0};
}

Network LossyNetwork() { return Network{}; }

Network LosslessNetwork() {
    Network n;
    n.inductorQ = 0;
    n.name = "lossless";
    return n;
}

Network SpreadNetwork(std::uint32_t seed) {
    Network n;
    n.inductorQ = 200.0;
    n.strayFarad = 10e-12;
    n.relayHenry = 6e-9;
    // splitmix64: the same seed always builds the same tuner.
    std::uint64_t x = seed;
    auto next = [&x] {
        std::uint64_t z = (x += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return double((z ^ (z >> 31)) >> 11) / double(1ULL << 53);
    };
    // The capacitors draw first and the coils second; swapping the loops would change the tuner
    // each seed stands for. next() lies in [0, 1), so a scale runs from 0.95 up to 1.05.
    for (double& v : n.capScale) v = 0.95 + 0.1 * next();
    for (double& v : n.indScale) v = 0.95 + 0.1 * next();
    n.name = "spread " + std::to_string(seed);
    return n;
}

std::optional<Network> NetworkFromWords(std::string_view kind, std::string_view seed) {
    if (kind == "lossy" && seed.empty()) return LossyNetwork();
    if (kind == "lossless" && seed.empty()) return LosslessNetwork();
    // Nine digits reach 999999999 at most, which fits in 32 bits, so the sum below cannot
    // overflow.
    if (kind != "spread" || seed.empty() || seed.size() > 9) return std::nullopt;
    std::uint32_t v = 0;
    for (char ch : seed) {
        if (ch < '0' || ch > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint32_t>(ch - '0');
    }
    return SpreadNetwork(v);
}

// Banks switched out still add their relay's inductance, so a spread network has 54 nH with l at
// 0. For l = 5 the lossy network sums 0.05 and 0.2 uH; at 14.1 MHz that is about 22 ohms of
// reactance and 0.15 ohm of loss.
Impedance SeriesOf(const Network& n, unsigned l, double w) {
    Impedance z{};
    for (std::size_t i = 0; i < kIndBits.size(); ++i) {
        if ((l >> i) & 1U) {
            const double henry = n.indLsbHenry * double(1U << i) * n.indScale[i];
            z += Impedance(n.inductorQ > 0 ? w * henry / n.inductorQ : 0.0, w * henry);
        } else {
            z += Impedance(0.0, w * n.relayHenry);
        }
    }
    return z;
}

Impedance ShuntOf(const Network& n, unsigned c, double w) {
    Impedance y{};
    // Each closed bank is a capacitor in series with its contact's inductance; the banks are in
    // parallel, so their admittances add. With c at 0 the result is zero.
    for (std::size_t i = 0; i < kCapBits.size(); ++i) {
        if (!((c >> i) & 1U)) continue;
        const double farad = n.capLsbFarad * double(1U << i) * n.capScale[i];
        y += 1.0 / Impedance(0.0, w * n.relayHenry - 1.0 / (w * farad));
    }
    return y;
}

Impedance Through(const Network& n, Impedance load, Impedance series, Impedance shunt, double w,
                  std::uint32_t modeBits) {
    if (modeBits & kBypassBit) return load;
    const Impedance stray(0.0, w * n.strayFarad);
    // No side relay closed: the capacitors float.
    const Impedance atLoad = (modeBits & kSideABit) ? shunt + stray : stray;
    // Side A wins when both side bits are set.
    const Impedance atAmp = (modeBits & kSideBBit) && !(modeBits & kSideABit) ? shunt + stray : stray;
    // Works from the load back to the amplifier, adding admittances in parallel and impedances in
    // series. With a 50 ohm load, a shunt of j0.02 at the load, j25 in series and no stray,
    // loadSide is 25 - j25 and the result is 25 ohms.
    const Impedance loadSide = 1.0 / (atLoad + 1.0 / load);
    return 1.0 / (atAmp + 1.0 / (series + loadSide));
}

unsigned CapacitorsOf(std::uint32_t word) { return Gather(word, kCapBits); }
unsigned InductorsOf(std::uint32_t word) { return Gather(word, kIndBits); }

std::uint32_t TunerWord(unsigned cap, unsigned ind, std::uint32_t modeBits) {
    return Scatter(cap, kCapBits) | Scatter(ind, kIndBits) | (modeBits & (kBypassBit | kSideABit | kSideBBit));
}

Impedance NetworkInput(const Network& n, Impedance load, double freqHz, std::uint32_t word) {
    const double w = 2.0 * std::numbers::pi * freqHz;
    return Through(n, load, SeriesOf(n, InductorsOf(word), w), ShuntOf(n, CapacitorsOf(word), w), w, word);
}

double ReflectionOf(Impedance z) {
    const double g = std::abs((z - kSystemOhm) / (z + kSystemOhm));
    return std::min(g * g, 1.0);
}

double SwrOfShare(double share) {
    const double g = std::sqrt(share);
    // At g = 1 the quotient below would divide by zero. A 100 ohm input has g = 1/3 and SWR 2.
    if (g >= 1.0) return kMaxSwr;
    return std::min((1.0 + g) / (1.0 - g), kMaxSwr);
}

double ReflectedShare(const Network& n, const Load& load, double freqHz, std::uint32_t word) {
    return ReflectionOf(NetworkInput(n, LoadImpedance(load, freqHz), freqHz, word));
}

double SwrFor(const Network& n, const Load& load, double freqHz, std::uint32_t word) {
    return SwrOfShare(ReflectedShare(n, load, freqHz, word));
}

}  // namespace ampemu
