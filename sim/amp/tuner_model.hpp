#pragma once

#include <array>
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

// A built tuner: its part steps and what its parts and relays add. The
// capacitors are nine binary-weighted banks switched across one end of the
// coil chain; the coils are nine binary-weighted banks in series, each shorted
// by its relay when switched out.
struct Network {
  double capLsbFarad = kCapLsbFarad;
  double indLsbHenry = kIndLsbHenry;
  double inductorQ = kInductorQ;  // 0: lossless coils
  std::array<double, 9> capScale{1, 1, 1, 1, 1, 1, 1, 1, 1};  // each bank's value over its nominal
  std::array<double, 9> indScale{1, 1, 1, 1, 1, 1, 1, 1, 1};
  double strayFarad = 0;  // to ground at each end of the coil chain
  double relayHenry = 0;  // of a closed contact: in series with a capacitor, or shorting a coil
  std::string name = "lossy";  // as the control line names it
};

// The emulator's tuner: exact part values, coils of Q kInductorQ.
Network LossyNetwork();
// Exact part values and lossless coils.
Network LosslessNetwork();
// Parts within +-5 % of nominal, drawn from `seed`, coils of Q 200, 10 pF of
// stray capacitance at each end of the coil chain and 6 nH in each relay.
Network SpreadNetwork(std::uint32_t seed);
// The network a control line names: "lossy", "lossless" or "spread SEED".
std::optional<Network> NetworkFromWords(std::string_view kind, std::string_view seed);

// Impedance of the coil chain with the banks of l switched in, and admittance
// of the capacitors of c, at angular frequency w.
Impedance SeriesOf(const Network& n, unsigned l, double w);
Impedance ShuntOf(const Network& n, unsigned c, double w);
// Impedance seen by the amplifier through the chain and the capacitors
// (admittance `shunt`) on the side `modeBits` names.
Impedance Through(const Network& n, Impedance load, Impedance series, Impedance shunt, double w,
                  std::uint32_t modeBits);

// Capacitor and inductor values 0..511 held in a tuner word, and back.
unsigned CapacitorsOf(std::uint32_t word);
unsigned InductorsOf(std::uint32_t word);
std::uint32_t TunerWord(unsigned cap, unsigned ind, std::uint32_t modeBits);

// Impedance seen by the amplifier through the L-network the word sets.
Impedance NetworkInput(const Network& n, Impedance load, double freqHz, std::uint32_t word);

// |reflection coefficient|^2 of an impedance against 50 ohms.
double ReflectionOf(Impedance z);
// SWR of that reflection, capped at kMaxSwr.
double SwrOfShare(double share);

// |reflection coefficient|^2 against 50 ohms: the share of forward power returned.
double ReflectedShare(const Network& n, const Load& load, double freqHz, std::uint32_t word);

// SWR at the amplifier for this load, frequency and tuner word, capped at kMaxSwr.
double SwrFor(const Network& n, const Load& load, double freqHz, std::uint32_t word);

}  // namespace ampemu
