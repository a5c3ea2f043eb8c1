#pragma once

#include <complex>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ampemu {

using Impedance = std::complex<double>;

inline constexpr double kSystemOhm = 50.0;
inline constexpr double kCapLsbFarad = 10e-12;
inline constexpr double kIndLsbHenry = 0.05e-6;
inline constexpr double kInductorQ = 150.0;
inline constexpr double kMaxSwr = 999.0;

inline constexpr std::uint32_t kBypassBit = 1U << 16;
inline constexpr std::uint32_t kSideABit = 1U << 18;
inline constexpr std::uint32_t kSideBBit = 1U << 23;

enum class AntennaKind { kDummy, kDipole, kWire, kVertical, kFixed };

// The load behind the tuner. f0Hz: resonance of the dipole, quarter-wave
// frequency of the wire or the vertical. `fixed` is used by kFixed only.
struct Load {
  AntennaKind kind = AntennaKind::kDipole;
  double f0Hz = 14.1e6;
  Impedance fixed{kSystemOhm, 0.0};
};

std::optional<AntennaKind> AntennaFromName(std::string_view name);
const char* AntennaName(AntennaKind kind);
double DefaultResonanceHz(AntennaKind kind);

// "dipole@14100000", "load(12.5,-30)", "dummy".
std::string DescribeLoad(const Load& load);

Impedance LoadImpedance(const Load& load, double freqHz);

// Capacitor and inductor values 0..511 held in a tuner word, and back.
unsigned CapacitorsOf(std::uint32_t word);
unsigned InductorsOf(std::uint32_t word);
std::uint32_t TunerWord(unsigned cap, unsigned ind, std::uint32_t modeBits);

// Impedance seen by the amplifier through the L-network the word sets.
Impedance NetworkInput(Impedance load, double freqHz, std::uint32_t word);

// |reflection coefficient|^2 against 50 ohms: the share of forward power returned.
double ReflectedShare(const Load& load, double freqHz, std::uint32_t word);

// SWR at the amplifier for this load, frequency and tuner word, capped at kMaxSwr.
double SwrFor(const Load& load, double freqHz, std::uint32_t word);

}  // namespace ampemu
