#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace ampemu {

// Listed in the order they take precedence when several are armed; one reply
// suffers at most one fault.
enum class FaultMode { kDrop, kShort, kGarbage, kReject, kBadCrc, kLowerCrc };
inline constexpr std::size_t kFaultModes = 6;

std::optional<FaultMode> FaultFromName(std::string_view name);

// Armed reply faults: a count of replies still to spoil, or always.
class FaultPlan {
 public:
  static constexpr int kAlways = -1;

  void Arm(FaultMode mode, int count) { left_[Index(mode)] = count; }
  bool Armed(FaultMode mode) const { return left_[Index(mode)] != 0; }

  // The fault, if any, for the next reply. kReject is decided before the
  // command runs (a rejected command does nothing); kLowerCrc only once the
  // reply is known, since a CRC without hex letters has no lower-case form.
  std::optional<FaultMode> TakeBeforeReply();

  // Applies a fault to a framed reply; returns the bytes to send, empty for a
  // dropped reply. kLowerCrc is consumed here when it can act.
  std::string Spoil(std::optional<FaultMode> fault, const std::string& framed);

 private:
  static std::size_t Index(FaultMode m) { return static_cast<std::size_t>(m); }
  void Consume(FaultMode mode);

  std::array<int, kFaultModes> left_{};
  std::minstd_rand rng_{20240611};  // fixed seed: repeatable garbage
};

}  // namespace ampemu
