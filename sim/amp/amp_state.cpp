/*
 * Models the electrical and thermal behaviour of the emulated amplifier. Measure derives powers,
 * SWR, current and dissipation from the bench and the micro's registers without changing either;
 * Reading adds detector noise, and ToRaws turns the result into the counts the link reports.
 * Advance carries the heat sinks over the time since its last call and trips the protections,
 * using the state as it stands, so it has to run before that state is altered. A trip stays until
 * ClearLatched, and meanwhile Measure reports no RF.
 */
#include "amp/amp_state.hpp"

#include <algorithm>
#include <cmath>

#include "amp/thermistor.hpp"

namespace ampemu {
namespace {

constexpr std::array<double, 4> kPadDb{0.0, 2.0, 3.0, 5.0};  // none, 2 dB, 3 dB, both
constexpr double kEfficiency = 0.55;
constexpr double kBiasA = 1.5;
constexpr double kStandbyA = 0.3;

// Heat sink: thermal resistance in C/W with the fan off (falls with fan speed),
// heat capacity in J/C and its share of the dissipated power.
struct Sink {
    double rthStill;
    double fanGain;
    double capacity;
    double share;
};
constexpr Sink kSink1{0.9, 2.5, 150.0, 0.6};  // output transistors
constexpr Sink kSink2{1.2, 2.0, 220.0, 0.4};  // combiner and filters

double SupplyV(int model) { return model == 1 ? 26.0 : 13.8; }

int ClampRaw(double raw) {
    // Written as a negated comparison so that NaN also gives 0.
    if (!(raw > 0.0)) return 0;
    return static_cast<int>(std::min(std::lround(raw), static_cast<long>(kRawMax)));
}

// Inverts watts = K x raw^2: 19.95 W forward over kKfwd gives a raw of 1967.
int PowerRaw(double watts, double k) { return ClampRaw(std::sqrt(std::max(watts, 0.0) / k)); }

// Uses the exact exponential towards the steady temperature, so a long gap between calls cannot
// overshoot. For kSink1 the time constant is 0.9 x 150 = 135 s with the fan off and about 39 s at
// 100 %.
double Relax(double t, const Sink& sink, double dissW, int fan, double dt) {
    const double rth = sink.rthStill / (1.0 + sink.fanGain * fan / 100.0);
    const double target = kAmbientC + sink.share * dissW * rth;
    return target + (t - target) * std::exp(-dt / (rth * sink.capacity));
}

}  // namespace

double PowerCapW(int model) { return model == 1 ? 120.0 : 60.0; }

Telemetry Measure(const AmpState& s) {
    const Bench& b = s.bench;
    const Micro& m = s.micro;
    Telemetry t;
    t.swr = SwrFor(b.network, b.load, b.counterHz, m.tuneWord);
    const bool rf = b.tx && !m.tripped;
    double modelAmps = kStandbyA;
    if (b.tx) t.pinW = b.driveW;
    if (rf) {
        if (m.bypass) {
            t.fwdW = b.driveW;  // relays pass the drive straight to the tuner
        } else {
            // 1 W of drive leaves at 13 dB as 19.95 W, or with both pads at 8 dB as 6.31 W, before
            // the cap.
            const double gainDb = kGainDb - kPadDb[static_cast<std::size_t>(m.attenuator & 3)];
            t.fwdW = std::min(b.driveW * std::pow(10.0, gainDb / 10.0), PowerCapW(b.model));
        }
        t.reflW = t.fwdW * ReflectedShare(b.network, b.load, b.counterHz, m.tuneWord);
        if (!m.bypass) {
            modelAmps = kBiasA + t.fwdW / (kEfficiency * SupplyV(b.model));
            // Supply power less what the load accepts, so reflected power counts as heat.
            t.dissW = modelAmps * SupplyV(b.model) - (t.fwdW - t.reflW);
        }
    }
    // An operator's current override changes only the reported amps; the dissipation above keeps
    // the modelled current.
    t.amps = b.currentA ? *b.currentA : modelAmps;
    return t;
}

Telemetry Reading(AmpState& s) {
    Telemetry t = Measure(s);
    if (s.bench.jitter <= 0) return t;
    auto draw = [&s] {
        // xorshift64: enough for noise, and the same after every start.
        std::uint64_t& x = s.bench.jitterState;
        // A state of zero would stay zero for ever, so the seed must be nonzero.
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // The top 53 bits are scaled to the range from -1 up to, but not including, 1.
        return 2.0 * double(x >> 11) / double(1ULL << 53) - 1.0;
    };
    t.fwdW *= 1.0 + s.bench.jitter * draw();
    t.reflW *= 1.0 + s.bench.jitter * draw();
    return t;
}

// kKdir is negative, so a perfect match still shows a reflected count: 100 W forward adds 0.7 W, a
// raw of 459.
Raws ToRaws(const AmpState& s, const Telemetry& t) {
    Raws r;
    r.pin = PowerRaw(t.pinW, kKpwin);
    r.fwd = PowerRaw(t.fwdW, kKfwd);
    // The reader subtracts Kdir x forward; add it back so the watts come out.
    r.refl = PowerRaw(t.reflW - kKdir * t.fwdW, kKrefl);
    r.current = ClampRaw(t.amps / kAmpsPerRaw);
    r.t1 = ThermistorRaw(s.bench.t1);
    r.t2 = ThermistorRaw(s.bench.t2);
    return r;
}

std::uint8_t StatusNibble1(const AmpState& s) {
    const auto pads = static_cast<std::uint8_t>((s.micro.attenuator & 3) << 2);
    return static_cast<std::uint8_t>((pads | s.micro.status1Extra) & 0x0F);
}

std::uint8_t StatusNibble2(const AmpState& s) {
    std::uint8_t v = s.micro.status2Extra;
    if (s.bench.tx) v |= 0x01;
    if (s.micro.tripped) v |= 0x06;  // alarm and its latch
    if (s.micro.bypass) v |= 0x08;
    return static_cast<std::uint8_t>(v & 0x0F);
}

void Advance(AmpState& s, Clock::time_point now) {
    Bench& b = s.bench;
    // The default time point means no earlier call, so the first step has zero length.
    if (b.thermalAt == Clock::time_point{}) b.thermalAt = now;
    const double dt = std::chrono::duration<double>(now - b.thermalAt).count() * b.thermalRate;
    // Moved on even while temperatures are forced, so that time is not applied in one jump on
    // release.
    b.thermalAt = now;
    // Trips work from the noise-free values; jitter cannot cause one.
    const Telemetry t = Measure(s);
    if (!b.tempsForced && dt > 0.0) {
        b.t1 = Relax(b.t1, kSink1, t.dissW, s.micro.fanPercent, dt);
        b.t2 = Relax(b.t2, kSink2, t.dissW, s.micro.fanPercent, dt);
    }
    if (!b.tripsEnabled || !b.tx || s.micro.tripped) return;
    const Raws r = ToRaws(s, t);
    const auto& th = s.micro.thresholds;
    // The bits run opposite to the threshold indexes, and a reading equal to its threshold does
    // not trip.
    std::uint8_t bits = 0;
    if (r.current > th[3]) bits |= 0x01;  // I OUT
    if (r.refl > th[2]) bits |= 0x02;     // REFL
    if (r.fwd > th[1]) bits |= 0x04;      // FWD
    if (r.pin > th[0]) bits |= 0x08;      // input sensor
    if (bits != 0) {
        s.micro.tripped = true;
        s.micro.errorByte |= bits;
    }
}

void ClearLatched(AmpState& s) {
    s.micro.tripped = false;
    // The mask spares kErrMicroReset, which the handshake does not acknowledge.
    s.micro.errorByte &= static_cast<std::uint8_t>(~kErrLatchable);
    s.micro.status2Extra &= 0x09;  // alarm and latch overrides are released too
}

}  // namespace ampemu
