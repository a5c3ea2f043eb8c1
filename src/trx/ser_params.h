#pragma once
// The decoded EXT IO status block of the transceiver: 52 words P[0] .. P[51].

#include <cstdint>

constexpr int kSerParamWords = 52;
// Words other Parts read.
constexpr int kSerFrequency = 3;  // operating frequency, Hz
constexpr int kSerTransmit = 10;  // 1 while the transceiver transmits

struct SerParams {
    int32_t P[kSerParamWords];
};
