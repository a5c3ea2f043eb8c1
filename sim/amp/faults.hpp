#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace ampemu {

// Listed in the order they take precedence when several are armed; one reply
// suffers at most one fault. kExtra, kNoise and kLone send one frame more than
// was asked for after the reply; kLate sends the rejection of the previous
// command in front of it, as a late answer would arrive.
enum class FaultMode {
  kDrop,
  kShort,
  kGarbage,
  kReject,
  kBadCrc,
  kExtra,
  kNoise,
  kLone,
  kLate,
  kLowerCrc
};
inline constexpr std::size_t kFaultModes = 10;

std::optional<FaultMode> FaultFromName(std::string_view name);

// The fault names in the order of FaultMode, for the help text.
inline constexpr std::string_view kFaultNames[kFaultModes] = {
    "drop", "short", "garbage", "reject", "badcrc", "extra", "noise", "lone", "late", "lowercrc"};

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
  // dropped reply. `previous` is the text of the command before this one
  // (kLate answers it). kLowerCrc is consumed here when it can act.
  std::string Spoil(std::optional<FaultMode> fault, const std::string& framed,
                    std::string_view previous = {});

 private:
  static std::size_t Index(FaultMode m) { return static_cast<std::size_t>(m); }
  void Consume(FaultMode mode);
  std::string Junk();

  std::array<int, kFaultModes> left_{};
  std::minstd_rand rng_{20240611};  // fixed seed: repeatable garbage
};

}  // namespace ampemu
