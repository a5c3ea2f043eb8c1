/*
 * Tabulates the series and shunt parts of a tuner for all 512 values, then scores settings from
 * those tables. Both searches pass each candidate to Consider, which keeps the lowest SWR; they
 * differ only in which C and L they try. A full search makes 2 * 512 * 512 = 524288 evaluations,
 * so the tables spare it much repeated work.
 */
#include "search.hpp"

#include <numbers>

namespace tunebest {
namespace {
constexpr std::uint32_t kSides[2] = {ampemu::kSideABit, ampemu::kSideBBit};

void Consider(Setting& best, const LoadedTuner& t, unsigned c, unsigned l, std::uint32_t side) {
    const double swr = t.Swr(c, l, side);
    // Strictly lower, so the earlier of equals stays. If nothing beats kMaxSwr, the default
    // Setting is returned.
    if (swr < best.swr) best = Setting{swr, c, l, side, ampemu::TunerWord(c, l, side)};
}
}  // namespace

LoadedTuner::LoadedTuner(const ampemu::Network& n, ampemu::Impedance load, double freqHz)
    : net_(n), load_(load), w_(2.0 * std::numbers::pi * freqHz) {
    for (unsigned v = 0; v < 512; ++v) {
        series_[v] = ampemu::SeriesOf(n, v, w_);
        shunt_[v] = ampemu::ShuntOf(n, v, w_);
    }
}

double LoadedTuner::Share(unsigned c, unsigned l, std::uint32_t side) const {
    return ampemu::ReflectionOf(ampemu::Through(net_, load_, series_[l & 511], shunt_[c & 511], w_, side));
}

double LoadedTuner::Swr(unsigned c, unsigned l, std::uint32_t side) const {
    return ampemu::SwrOfShare(Share(c, l, side));
}

Setting BestAny(const LoadedTuner& t) {
    Setting best;
    for (std::uint32_t side : kSides)
        for (unsigned c = 0; c < 512; ++c)
            for (unsigned l = 0; l < 512; ++l) Consider(best, t, c, l, side);
    return best;
}

Setting BestAny(const ampemu::Network& n, const ampemu::Load& load, double freqHz) {
    return BestAny(LoadedTuner(n, ampemu::LoadImpedance(load, freqHz), freqHz));
}

// L doubles up to 512, and 512 & 511 is 0, so "no coil" is tried last for each C.
Setting BestSingleBit(const LoadedTuner& t) {
    Setting best;
    for (std::uint32_t side : kSides)
        for (unsigned c = 1; c < 512; c *= 2)
            for (unsigned l = 1; l <= 512; l *= 2) Consider(best, t, c, l & 511, side);
    return best;
}

Setting BestSingleBit(const ampemu::Network& n, const ampemu::Load& load, double freqHz) {
    return BestSingleBit(LoadedTuner(n, ampemu::LoadImpedance(load, freqHz), freqHz));
}

}  // namespace tunebest
