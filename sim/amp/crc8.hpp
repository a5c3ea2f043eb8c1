#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ampemu {

// 1-Wire CRC-8: reflected polynomial 0x8C, initial value 0, no final xor.
std::uint8_t Crc8(std::string_view data);

// Two hex digits, high nibble first.
std::string HexByte(std::uint8_t value, bool upper);

// Value 0..15 of a hex digit of either case, -1 for anything else.
int HexValue(char c);

}  // namespace ampemu
