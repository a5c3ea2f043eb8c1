#pragma once
// Numbers and bits in the words of control lines: the whole word or nothing.

#include <charconv>
#include <string_view>
#include <system_error>

namespace simcommon {

inline bool ToLong(std::string_view s, long& v, int base = 10) {
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v, base);
  return !s.empty() && r.ec == std::errc{} && r.ptr == s.data() + s.size();
}

inline bool ToDouble(std::string_view s, double& v) {
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return !s.empty() && r.ec == std::errc{} && r.ptr == s.data() + s.size();
}

// "0" or "1".
inline bool ToBit(std::string_view s, bool& v) {
  if (s != "0" && s != "1") return false;
  v = s == "1";
  return true;
}

}  // namespace simcommon
