#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

#include "amp/tuner_model.hpp"

namespace ampemu {

using Clock = std::chrono::steady_clock;

// The emulator's own calibration: watts = K x raw^2, the reflected reading
// also carrying a directivity term Kdir x forward watts.
inline constexpr double kKfwd = 5.15657894e-06;
inline constexpr double kKrefl = 3.32627542e-06;
inline constexpr double kKpwin = 5.50781033e-06;
inline constexpr double kKdir = -0.007;
inline constexpr double kAmpsPerRaw = 14.05 / 4096.0;
inline constexpr double kAmbientC = 25.0;
inline constexpr double kGainDb = 13.0;
inline constexpr int kRawMax = 9999;
inline constexpr int kAntennaPorts = 3;

inline constexpr std::uint8_t kErrMicroReset = 0x80;
inline constexpr std::uint8_t kErrLatchable = 0x7F;

// The world around the amplifier and the operator's overrides; survives a
// micro reset.
struct Bench {
  bool tx = false;
  double driveW = 1.0;
  std::uint32_t counterHz = 14070000;
  Load load;
  int model = 0;
  bool tripsEnabled = true;
  double thermalRate = 1.0;
  bool tempsForced = false;
  double t1 = kAmbientC;
  double t2 = kAmbientC;
  Clock::time_point thermalAt{};
  std::optional<double> currentA;
  Network network = LossyNetwork();
  // Detector noise: each reading's forward and reflected power is off by a
  // factor drawn uniformly within 1 +- jitter, from a generator of its own.
  double jitter = 0;
  std::uint64_t jitterState = 1;
};

// Registers of the amplifier's microcontroller, as set by the link commands.
struct Micro {
  std::uint32_t opFreqHz = 0;
  int fanPercent = 100;
  int fanChannel = 1;
  int attenuator = 0;
  int antenna = 1;
  int antennaRx = 0;
  bool bypass = false;
  std::uint32_t tuneWord = kBypassBit;
  bool protectionMode = false;
  std::array<int, 4> thresholds{4095, 4095, 4095, 4095};  // input, fwd, refl, current raw
  std::array<int, 4> protections{0, 0, 0, 0};
  std::array<int, 2> genericMode{0, 0};
  int counterSens = 0;
  int counterPeriod = 0;
  std::uint8_t filterRelays = 0;
  std::array<char, 10> general{'0', '0', '0', '0', '0', '0', '0', '0', '0', '0'};
  double multiplier = 1.0;
  bool started = false;
  bool tripped = false;
  std::uint8_t errorByte = kErrMicroReset;  // a fresh micro reports its reset
  std::uint8_t status1Extra = 0;
  std::uint8_t status2Extra = 0;
};

struct AmpState {
  Bench bench;
  Micro micro;
};

struct Telemetry {
  double pinW = 0;
  double fwdW = 0;
  double reflW = 0;
  double swr = 1;  // of the load through the network, whether or not RF flows
  double amps = 0;
  double dissW = 0;
};

struct Raws {
  int pin = 0;
  int fwd = 0;
  int refl = 0;
  int current = 0;
  int t1 = 0;
  int t2 = 0;
};

double PowerCapW(int model);
Telemetry Measure(const AmpState& s);
// What the detectors read of it: Measure with the jitter drawn.
Telemetry Reading(AmpState& s);
Raws ToRaws(const AmpState& s, const Telemetry& t);

std::uint8_t StatusNibble1(const AmpState& s);
std::uint8_t StatusNibble2(const AmpState& s);

// Brings the heat sinks up to `now` (inputs held since the last call) and
// trips the protections whose thresholds the readings exceed. Call before
// every change of state and before every reading.
void Advance(AmpState& s, Clock::time_point now);

// Protection handshake: releases a trip and the latched fault bits.
void ClearLatched(AmpState& s);

}  // namespace ampemu
