#pragma once

namespace ampemu {

// Thermistor resistance in kilohms at a temperature in degrees Celsius
// (10 kilohm NTC), interpolated in the 5-degree table, clamped to its ends.
double ThermistorKohm(double celsius);

// 12-bit reading of the sensor divider: the NTC against a 10 kilohm resistor.
int ThermistorRaw(double celsius);

}  // namespace ampemu
