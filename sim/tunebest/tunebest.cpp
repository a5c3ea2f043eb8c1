// tunebest [--network lossy|lossless|spread SEED] LOAD... FREQ_HZ
//   LOAD: dummy | dipole [F0] | wire [F0] | vertical [F0] | load R X
// Prints the best setting of any tuner word and the best single-bit setting
// on the emulator's network (lossy, its default, unless named):
//   any swr=1.0312 c=37 l=120 side=A word=0004A0C6
//   bit swr=1.4021 c=32 l=128 side=B word=00881000

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "search.hpp"

namespace {
bool Number(const char* s, double& out) {
    char* end = nullptr;
    out = std::strtod(s, &end);
    return end != s && *end == 0;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: tunebest [--network lossy|lossless|spread SEED] "
                 "dummy|dipole [F0]|wire [F0]|vertical [F0]|load R X FREQ_HZ\n");
    return 2;
}

void Print(const char* what, const tunebest::Setting& s) {
    std::printf("%s swr=%.4f c=%u l=%u side=%c word=%08X\n", what, s.swr, s.c, s.l,
                s.side == ampemu::kSideABit ? 'A' : 'B', static_cast<unsigned>(s.word));
}

// Takes "--network KIND [SEED]" off the front of the arguments.
bool TakeNetwork(int& first, int argc, char** argv, ampemu::Network& n) {
    if (first >= argc || std::string_view(argv[first]) != "--network") return true;
    if (first + 1 >= argc) return false;
    const std::string_view kind = argv[first + 1];
    const bool seeded = kind == "spread";
    if (seeded && first + 2 >= argc) return false;
    const auto got = ampemu::NetworkFromWords(kind, seeded ? argv[first + 2] : "");
    if (!got) return false;
    n = *got;
    first += seeded ? 3 : 2;
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    ampemu::Network net = ampemu::LossyNetwork();
    if (!TakeNetwork(first, argc, argv, net) || argc - first < 2) return Usage();
    double freq = 0;
    if (!Number(argv[argc - 1], freq) || freq <= 0) return Usage();
    const std::string kind = argv[first];
    const int extra = argc - first - 2;  // words between the kind and the frequency
    ampemu::Load load;
    if (kind == "load") {
        double r = 0, x = 0;
        if (extra != 2 || !Number(argv[first + 1], r) || !Number(argv[first + 2], x) || r <= 0) return Usage();
        load = ampemu::Load{ampemu::AntennaKind::kFixed, 0.0, {r, x}};
    } else {
        const auto k = ampemu::AntennaFromName(kind);
        if (!k || extra > 1) return Usage();
        double f0 = ampemu::DefaultResonanceHz(*k);
        if (extra == 1 && (!Number(argv[first + 1], f0) || f0 <= 0)) return Usage();
        load = ampemu::Load{*k, f0, {ampemu::kSystemOhm, 0.0}};
    }
    std::printf("load %s at %.0f Hz on the %s network\n", ampemu::DescribeLoad(load).c_str(), freq, net.name.c_str());
    const tunebest::LoadedTuner tuner(net, ampemu::LoadImpedance(load, freq), freq);
    Print("any", tunebest::BestAny(tuner));
    Print("bit", tunebest::BestSingleBit(tuner));
    return 0;
}
