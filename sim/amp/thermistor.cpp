#include "amp/thermistor.hpp"

#include <array>
#include <cmath>
#include <cstddef>

namespace ampemu {
namespace {

struct Row {
    double celsius;
    double kohm;
};

// -40..125 degrees in 5-degree steps. Rows between the datasheet anchor points
// (-40, -20, 0, 25, 50, 75, 100, 125) follow ln R linear in 1/T.
constexpr std::array<Row, 34> kTable{{
    {-40, 347.808}, {-35, 248.182}, {-30, 179.568}, {-25, 131.629}, {-20, 97.679}, {-15, 73.058}, {-10, 55.25},
    {-5, 42.22},    {0, 32.582},    {5, 25.293},    {10, 19.811},   {15, 15.65},   {20, 12.462},  {25, 10.0},
    {30, 8.059},    {35, 6.541},    {40, 5.344},    {45, 4.394},    {50, 3.635},   {55, 3.017},   {60, 2.518},
    {65, 2.113},    {70, 1.782},    {75, 1.51},     {80, 1.283},    {85, 1.095},   {90, 0.938},   {95, 0.808},
    {100, 0.698},   {105, 0.605},   {110, 0.526},   {115, 0.46},    {120, 0.403},  {125, 0.354},
}};

constexpr double kDividerKohm = 10.0;
constexpr double kFullScale = 4095.0;

}  // namespace

double ThermistorKohm(double celsius) {
    if (celsius <= kTable.front().celsius) return kTable.front().kohm;
    if (celsius >= kTable.back().celsius) return kTable.back().kohm;
    for (std::size_t i = 1; i < kTable.size(); ++i) {
        if (celsius <= kTable[i].celsius) {
            const Row& lo = kTable[i - 1];
            const Row& hi = kTable[i];
            // Linear in R between rows, the same rule a reader uses to convert back.
            const double f = (celsius - lo.celsius) / (hi.celsius - lo.celsius);
            return lo.kohm + f * (hi.kohm - lo.kohm);
        }
    }
    return kTable.back().kohm;
}

int ThermistorRaw(double celsius) {
    const double r = ThermistorKohm(celsius);
    return static_cast<int>(std::lround(kFullScale * r / (r + kDividerKohm)));
}

}  // namespace ampemu
