#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ampemu {

// Longest frame worth waiting for; the longest command is 21 bytes with its CRC.
inline constexpr std::size_t kMaxFrame = 48;

enum class ScanKind { kNeedMore, kFrame, kJunk };

// What the front of a receive buffer holds. kFrame: `frame` is the first
// `consumed` bytes (CRC characters, text, ';'). kJunk: drop `consumed` bytes.
struct ScanResult {
  ScanKind kind = ScanKind::kNeedMore;
  std::size_t consumed = 0;
  std::string_view frame;
};

// Finds the next frame at the front of `buffer`. Stateless: the caller keeps
// the buffer and drops `consumed` bytes after each call.
ScanResult ScanFrame(std::string_view buffer);

// True when the two CRC characters of a command frame are the lower-case hex
// CRC of the text after them.
bool CommandCrcOk(std::string_view frame);

// A reply framed the way the controller accepts it: upper-case hex CRC + text.
std::string FrameReply(std::string_view text);

// The rejection reply for a command text: its two letters, '?', ';'.
std::string RejectText(std::string_view text);

}  // namespace ampemu
