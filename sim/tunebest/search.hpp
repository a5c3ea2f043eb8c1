#pragma once
// Brute force over the tuner's settings for one load and frequency.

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

// Lowest SWR over every C and L (0..511) on both sides.
Setting BestAny(const ampemu::Load& load, double freqHz);

// Lowest SWR over the settings a complete search tries: C one of 1, 2 ... 256,
// L one of 1, 2 ... 256 or none, on both sides. The first found wins a tie,
// side A before side B, as the search keeps the earlier of two equal readings.
Setting BestSingleBit(const ampemu::Load& load, double freqHz);

}  // namespace tunebest
