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

constexpr StubAntenna kDipole{1000.0, 0.0731, 0.0, 0.35};   // 73 ohm at resonance
constexpr StubAntenna kWire{500.0, 0.072, 15.0, 0.35};      // end-fed over ground
constexpr StubAntenna kVertical{400.0, 0.09, 8.0, 0.35};    // whip with ground loss

Impedance StubImpedance(const StubAntenna& s, double freqHz, double f0Hz) {
  const double x = freqHz / f0Hz;
  const double a = std::min(s.a0 * x * x * x * x, s.aMax);
  const double b = std::numbers::pi / 2.0 * x;
  return Impedance(s.lossOhm, 0.0) + s.z0 / std::tanh(Impedance(a, b));
}

Impedance Parallel(Impedance a, Impedance b) { return a * b / (a + b); }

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

std::optional<AntennaKind> AntennaFromName(std::string_view name) {
  if (name == "dummy") return AntennaKind::kDummy;
  if (name == "dipole") return AntennaKind::kDipole;
  if (name == "wire") return AntennaKind::kWire;
  if (name == "vertical") return AntennaKind::kVertical;
  return std::nullopt;
}

const char* AntennaName(AntennaKind kind) {
  switch (kind) {
    case AntennaKind::kDummy: return "dummy";
    case AntennaKind::kDipole: return "dipole";
    case AntennaKind::kWire: return "wire";
    case AntennaKind::kVertical: return "vertical";
    case AntennaKind::kFixed: return "load";
  }
  return "?";
}

double DefaultResonanceHz(AntennaKind kind) {
  switch (kind) {
    case AntennaKind::kWire: return 3.3e6;      // about 23 m of wire
    case AntennaKind::kVertical: return 30e6;   // a 2.5 m whip
    default: return 14.1e6;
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
    case AntennaKind::kDummy: return {kSystemOhm, 0.0};
    case AntennaKind::kFixed: return load.fixed;
    case AntennaKind::kDipole: return StubImpedance(kDipole, freqHz, load.f0Hz);
    case AntennaKind::kWire: return StubImpedance(kWire, freqHz, load.f0Hz);
    case AntennaKind::kVertical: return StubImpedance(kVertical, freqHz, load.f0Hz);
  }
  return {kSystemOhm, 0.0};
}

unsigned CapacitorsOf(std::uint32_t word) { return Gather(word, kCapBits); }
unsigned InductorsOf(std::uint32_t word) { return Gather(word, kIndBits); }

std::uint32_t TunerWord(unsigned cap, unsigned ind, std::uint32_t modeBits) {
  return Scatter(cap, kCapBits) | Scatter(ind, kIndBits) |
         (modeBits & (kBypassBit | kSideABit | kSideBBit));
}

Impedance NetworkInput(Impedance load, double freqHz, std::uint32_t word) {
  if (word & kBypassBit) return load;
  const double w = 2.0 * std::numbers::pi * freqHz;
  const double henry = InductorsOf(word) * kIndLsbHenry;
  const double farad = CapacitorsOf(word) * kCapLsbFarad;
  const Impedance zl(w * henry / kInductorQ, w * henry);
  const bool haveCap = farad > 0.0;
  const Impedance zc = haveCap ? Impedance(0.0, -1.0 / (w * farad)) : Impedance{};
  if (word & kSideABit) {
    // Series inductors from the amplifier, capacitors across the antenna side.
    return zl + (haveCap ? Parallel(load, zc) : load);
  }
  if (word & kSideBBit) {
    // Capacitors across the amplifier side, then the series inductors.
    return haveCap ? Parallel(zc, zl + load) : zl + load;
  }
  // No side relay closed: the capacitors float, the inductors stay in series.
  return zl + load;
}

double ReflectedShare(const Load& load, double freqHz, std::uint32_t word) {
  const Impedance z = NetworkInput(LoadImpedance(load, freqHz), freqHz, word);
  const double g = std::abs((z - kSystemOhm) / (z + kSystemOhm));
  return std::min(g * g, 1.0);
}

double SwrFor(const Load& load, double freqHz, std::uint32_t word) {
  const double g = std::sqrt(ReflectedShare(load, freqHz, word));
  if (g >= 1.0) return kMaxSwr;
  return std::min((1.0 + g) / (1.0 - g), kMaxSwr);
}

}  // namespace ampemu
