/*
 * Looks for the tuner setting with the lowest SWR by plain trial: both searches pass each C, L and
 * side to Consider, which replaces the best so far only for a strictly lower reading.
 */
#include "search.hpp"

namespace tunebest {
namespace {
constexpr std::uint32_t kSides[2] = {ampemu::kSideABit, ampemu::kSideBBit};

void Consider(Setting& best, const ampemu::Load& load, double freqHz, unsigned c, unsigned l,
              std::uint32_t side) {
  const std::uint32_t word = ampemu::TunerWord(c, l, side);
  const double swr = ampemu::SwrFor(load, freqHz, word);
  if (swr < best.swr) best = Setting{swr, c, l, side, word};
}
}  // namespace

Setting BestAny(const ampemu::Load& load, double freqHz) {
  Setting best;
  for (std::uint32_t side : kSides)
    for (unsigned c = 0; c < 512; ++c)
      for (unsigned l = 0; l < 512; ++l) Consider(best, load, freqHz, c, l, side);
  return best;
}

Setting BestSingleBit(const ampemu::Load& load, double freqHz) {
  Setting best;
  // l runs one step past 256: 512 & 511 is 0, the setting without L, tried last for each C.
  for (std::uint32_t side : kSides)
    for (unsigned c = 1; c < 512; c *= 2)
      for (unsigned l = 1; l <= 512; l *= 2) Consider(best, load, freqHz, c, l & 511, side);
  return best;
}

}  // namespace tunebest
