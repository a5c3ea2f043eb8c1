#include "amp/faults.hpp"

#include <cctype>

#include "amp/crc8.hpp"
#include "amp/frame.hpp"

namespace ampemu {
namespace {

constexpr std::string_view kJunk = "#$%*+-/<=>@^_|~0123456789";

}  // namespace

std::optional<FaultMode> FaultFromName(std::string_view name) {
  if (name == "drop") return FaultMode::kDrop;
  if (name == "short") return FaultMode::kShort;
  if (name == "garbage") return FaultMode::kGarbage;
  if (name == "reject") return FaultMode::kReject;
  if (name == "badcrc") return FaultMode::kBadCrc;
  if (name == "lowercrc") return FaultMode::kLowerCrc;
  return std::nullopt;
}

void FaultPlan::Consume(FaultMode mode) {
  int& left = left_[Index(mode)];
  if (left > 0) --left;
}

std::optional<FaultMode> FaultPlan::TakeBeforeReply() {
  for (FaultMode m : {FaultMode::kDrop, FaultMode::kShort, FaultMode::kGarbage, FaultMode::kReject,
                      FaultMode::kBadCrc}) {
    if (Armed(m)) {
      Consume(m);
      return m;
    }
  }
  return std::nullopt;
}

std::string FaultPlan::Spoil(std::optional<FaultMode> fault, const std::string& framed) {
  if (!fault) {
    if (!Armed(FaultMode::kLowerCrc) || framed.size() < 2) return framed;
    std::string out = framed;
    bool changed = false;
    for (std::size_t i = 0; i < 2; ++i) {
      if (out[i] >= 'A' && out[i] <= 'F') {
        out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[i])));
        changed = true;
      }
    }
    if (changed) Consume(FaultMode::kLowerCrc);
    return out;
  }
  switch (*fault) {
    case FaultMode::kDrop:
      return {};
    case FaultMode::kShort:
      return ";";
    case FaultMode::kGarbage: {
      // Printable junk with no known letters, ending in ';' so that a reader
      // takes it for one unrecognised reply.
      std::uniform_int_distribution<std::size_t> pick(0, kJunk.size() - 1);
      std::string out;
      for (int i = 0; i < 10; ++i) out.push_back(kJunk[pick(rng_)]);
      out.push_back(';');
      return out;
    }
    case FaultMode::kBadCrc: {
      if (framed.size() < 3) return framed;
      const std::string_view text = std::string_view(framed).substr(2);
      return HexByte(static_cast<std::uint8_t>(Crc8(text) ^ 0x5A), true) + std::string(text);
    }
    case FaultMode::kReject:
    case FaultMode::kLowerCrc:
      return framed;
  }
  return framed;
}

}  // namespace ampemu
