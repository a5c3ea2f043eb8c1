/*
 * Computes the check byte of the link's texts and converts between bytes and hexadecimal digits.
 */
#include <cstddef>
#include <cstdint>

#include "amp/link.h"

// 1-Wire CRC-8: reflected polynomial 0x8C, initial value 0, no final xor.
uint8_t Sys_Crc8Calculation(const char* data, size_t length) {
    uint8_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        uint8_t byte = uint8_t(data[i]);
        for (int bit = 0; bit < 8; ++bit) {
            // Bits go in lowest first, and the polynomial is applied when the outgoing bit differs
            // from the data bit: the single byte 0x01 gives 0x5E, an empty text 0.
            if ((byte ^ crc) & 1)
                crc = uint8_t((crc >> 1) ^ 0x8C);
            else
                crc = uint8_t(crc >> 1);
            byte = uint8_t(byte >> 1);
        }
    }
    return crc;
}

uint8_t charToInt(char c) {
    if (c >= '0' && c <= '9') return uint8_t(c - '0');
    if (c >= 'A' && c <= 'F') return uint8_t(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return uint8_t(c - 'a' + 10);
    return 255;
}

void CrcDigits(uint8_t crc, bool upper, char* out) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    out[0] = digits[crc >> 4];
    out[1] = digits[crc & 0x0F];
}
