/*
 * Keeps a counter per fault mode and uses it to corrupt replies. For each reply TakeBeforeReply
 * picks and consumes at most one fault, and Spoil then shapes the framed bytes to match.
 * Lower-casing the CRC is the exception: Spoil applies and consumes it itself, and only when no
 * other fault was picked.
 */
#include "amp/faults.hpp"

#include <cctype>

#include "amp/crc8.hpp"
#include "amp/frame.hpp"

namespace ampemu {
namespace {

constexpr std::string_view kJunk = "#$%*+-/<=>@^_|~0123456789";

}  // namespace

std::optional<FaultMode> FaultFromName(std::string_view name) {
    // The index doubles as the enum value, so kFaultNames must keep the order of FaultMode.
    for (std::size_t i = 0; i < kFaultModes; ++i) {
        if (kFaultNames[i] == name) return static_cast<FaultMode>(i);
    }
    return std::nullopt;
}

// kAlways is negative and therefore never runs down.
void FaultPlan::Consume(FaultMode mode) {
    int& left = left_[Index(mode)];
    if (left > 0) --left;
}

// The first armed mode wins and the others keep their counts: with drop at 1 and extra at 2, one
// reply vanishes and the next two go out twice.
std::optional<FaultMode> FaultPlan::TakeBeforeReply() {
    for (std::size_t i = 0; i < kFaultModes; ++i) {
        const auto m = static_cast<FaultMode>(i);
        if (m != FaultMode::kLowerCrc && Armed(m)) {
            Consume(m);
            return m;
        }
    }
    return std::nullopt;
}

// Printable junk with no known letters, ending in ';' so that a reader takes
// it for one unrecognised reply.
std::string FaultPlan::Junk() {
    std::uniform_int_distribution<std::size_t> pick(0, kJunk.size() - 1);
    std::string out;
    for (int i = 0; i < 10; ++i) out.push_back(kJunk[pick(rng_)]);
    out.push_back(';');
    return out;
}

std::string FaultPlan::Spoil(std::optional<FaultMode> fault, const std::string& framed, std::string_view previous) {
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
        // A CRC of "3F" becomes "3f" and uses up one count; "42" goes out unchanged and costs
        // nothing.
        if (changed) Consume(FaultMode::kLowerCrc);
        return out;
    }
    switch (*fault) {
    case FaultMode::kDrop:
        return {};
    case FaultMode::kShort:
        return ";";
    case FaultMode::kGarbage:
        return Junk();
    case FaultMode::kExtra:
        return framed + framed;
    case FaultMode::kNoise:
        return framed + Junk();
    case FaultMode::kLone:
        return framed + ";";
    case FaultMode::kLate:
        // Nothing came before the first command: its reply goes alone.
        if (previous.size() < 2) return framed;
        return FrameReply(RejectText(previous)) + framed;
    case FaultMode::kBadCrc: {
        if (framed.size() < 3) return framed;
        const std::string_view text = std::string_view(framed).substr(2);
        // XOR with a non-zero constant can never give the right CRC back: 0x5E turns into "04".
        return HexByte(static_cast<std::uint8_t>(Crc8(text) ^ 0x5A), true) + std::string(text);
    }
    // The rejection was already built in place of the real reply, so nothing is left to alter.
    case FaultMode::kReject:
    case FaultMode::kLowerCrc:
        return framed;
    }
    return framed;
}

}  // namespace ampemu
