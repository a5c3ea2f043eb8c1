#pragma once
// The thermistor table of the amplifier's temperature sensors.

struct TempRow {
    float Temp;  // degrees Celsius
    float Kohm;  // thermistor resistance
};

constexpr int kNumTempRows = 34;
extern const TempRow K_T_R[kNumTempRows];
