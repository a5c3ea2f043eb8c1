#pragma once
// Brute force over the tuner's settings for one load and frequency.

#include <array>
#include <cstdint>

#include "amp/tuner_model.hpp"

namespace tunebest {

struct Setting {
  double swr = ampemu::kMaxSwr;
  unsigned c = 0;
  unsigned l = 0;
  std::uint32_t side = 0;  // kSideABit or kSideBBit
  std::uint32_t word = 0;
};

// One network in front of one load at one frequency, the coil chain and the
// capacitors of every value worked out once.
class LoadedTuner {
 public:
  LoadedTuner(const ampemu::Network& n, ampemu::Impedance load, double freqHz);
  // |reflection coefficient|^2 at the amplifier, and its SWR (capped at kMaxSwr).
  double Share(unsigned c, unsigned l, std::uint32_t side) const;
  double Swr(unsigned c, unsigned l, std::uint32_t side) const;

 private:
  ampemu::Network net_;
  ampemu::Impedance load_;
  double w_;
  std::array<ampemu::Impedance, 512> series_, shunt_;
};

// Lowest SWR over every C and L (0..511) on both sides.
Setting BestAny(const LoadedTuner& t);
Setting BestAny(const ampemu::Network& n, const ampemu::Load& load, double freqHz);

// Lowest SWR over the settings a complete search tries: C one of 1, 2 ... 256,
// L one of 1, 2 ... 256 or none, on both sides. The first found wins a tie,
// side A before side B, as the search keeps the earlier of two equal readings.
Setting BestSingleBit(const LoadedTuner& t);
Setting BestSingleBit(const ampemu::Network& n, const ampemu::Load& load, double freqHz);

}  // namespace tunebest
