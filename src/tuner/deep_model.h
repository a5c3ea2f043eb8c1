#pragma once
// The tuner's nominal network as the deep search models it: nine capacitor
// banks in 10 pF steps and nine coil banks in 0.05 uH steps, the capacitors
// across the antenna side of the coils (side A) or across the amplifier side
// (side B); lossless, or with coils of a loss the estimate fits.
//
// For a lossless network every setting matches exactly one load, its matched
// load P (the conjugate of what the antenna port sees looking back into the
// network fed from 50 ohm). The SWR a load Z shows through that setting is
// then the mismatch between Z and P alone: ln SWR is the hyperbolic distance
// between them (the Smith chart is the Poincare disc), so every reading tells
// how far the load lies from that setting's matched load.

#include <complex>

#include "tuner/deep_plan.h"

using Ohms = std::complex<double>;

constexpr double kNominalCapFarad = 10e-12;
constexpr double kNominalIndHenry = 0.05e-6;
constexpr double kSystemOhms = 50.0;

// The load that setting s matches at angular frequency w.
Ohms MatchedLoad(double w, const DeepSetting& s);

// ln SWR of load z through a setting whose matched load is p (both with a
// positive resistance), and cosh(ln SWR) - 1, which rises with it and is cheaper.
double LogSwr(Ohms z, Ohms p);
double Mismatch(Ohms z, Ohms p);

// The same through setting s when the coils have a loss resistance of
// `loss` ohm per ohm of their reactance (1/Q); the matched load above then
// no longer holds, and this is worked out through the network.
double MismatchThrough(double w, Ohms z, double loss, const DeepSetting& s);
double LogSwrThrough(double w, Ohms z, double loss, const DeepSetting& s);

// The point at hyperbolic distance d from p in direction `angle` (radians).
Ohms PointAround(Ohms p, double d, double angle);

struct ModelBest {
    DeepSetting s{};
    double logSwr = 1e9;
};

// The part at the amplifier that serves load z best for a value of the part
// next to the load (side A: the coils for a capacitor value; side B: the
// capacitors for a coil value), unrounded and unbounded: it cancels the
// reactance (side A) or susceptance (side B) left.
double ModelInner(double w, Ohms z, double loss, int side, int outer);

// The setting of one side that the model gives load z the lowest SWR with.
ModelBest ModelOptimum(double w, Ohms z, double loss, int side);

// True when the model brings z below `swr` on some side with parts in range.
bool ModelReaches(double w, Ohms z, double swr);
