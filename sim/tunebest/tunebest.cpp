// tunebest LOAD... FREQ_HZ
//   LOAD: dummy | dipole [F0] | wire [F0] | vertical [F0] | load R X
// Prints the best setting of any tuner word and the best single-bit setting:
//   any swr=1.0312 c=37 l=120 side=A word=0004A0C6
//   bit swr=1.4021 c=32 l=128 side=B word=00881000

#include <cstdio>
#include <cstdlib>
#include <string>

#include "search.hpp"

namespace {
bool Number(const char* s, double& out) {
  char* end = nullptr;
  out = std::strtod(s, &end);
  return end != s && *end == 0;
}

int Usage() {
  std::fprintf(stderr, "usage: tunebest dummy|dipole [F0]|wire [F0]|vertical [F0]|load R X FREQ_HZ\n");
  return 2;
}

void Print(const char* what, const tunebest::Setting& s) {
  std::printf("%s swr=%.4f c=%u l=%u side=%c word=%08X\n", what, s.swr, s.c, s.l,
              s.side == ampemu::kSideABit ? 'A' : 'B', static_cast<unsigned>(s.word));
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  double freq = 0;
  if (!Number(argv[argc - 1], freq) || freq <= 0) return Usage();
  const std::string kind = argv[1];
  const int extra = argc - 3;  // words between the kind and the frequency
  ampemu::Load load;
  if (kind == "load") {
    double r = 0, x = 0;
    if (extra != 2 || !Number(argv[2], r) || !Number(argv[3], x) || r <= 0) return Usage();
    load = ampemu::Load{ampemu::AntennaKind::kFixed, 0.0, {r, x}};
  } else {
    const auto k = ampemu::AntennaFromName(kind);
    if (!k || extra > 1) return Usage();
    double f0 = ampemu::DefaultResonanceHz(*k);
    if (extra == 1 && (!Number(argv[2], f0) || f0 <= 0)) return Usage();
    load = ampemu::Load{*k, f0, {ampemu::kSystemOhm, 0.0}};
  }
  std::printf("load %s at %.0f Hz\n", ampemu::DescribeLoad(load).c_str(), freq);
  Print("any", tunebest::BestAny(load, freq));
  Print("bit", tunebest::BestSingleBit(load, freq));
  return 0;
}
