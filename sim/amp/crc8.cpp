/*
 * Computes a check byte bit by bit and converts between bytes and hex digits, using no lookup
 * table for the CRC and no state between calls.
 */
#include "amp/crc8.hpp"

namespace ampemu {

std::uint8_t Crc8(std::string_view data) {
    std::uint8_t crc = 0;
    for (char ch : data) {
        auto byte = static_cast<std::uint8_t>(ch);
        for (int bit = 0; bit < 8; ++bit) {
            // Compares the lowest bits before either is shifted out; the single byte 0x01 ends as
            // 0x5E.
            const bool mix = ((byte ^ crc) & 0x01U) != 0;
            crc = static_cast<std::uint8_t>(crc >> 1);
            if (mix) crc ^= 0x8CU;
            byte = static_cast<std::uint8_t>(byte >> 1);
        }
    }
    return crc;
}

std::string HexByte(std::uint8_t value, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    return {digits[value >> 4], digits[value & 0x0FU]};
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace ampemu
