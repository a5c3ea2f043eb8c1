/*
 * Parses one text line into words, matches the first word against the known commands, and changes
 * the bench, the micro or the armed faults accordingly. Split yields views into the caller's line,
 * ApplyControl brings the state up to the given time, and Apply then works on copies that replace
 * the real state only when the whole line was accepted. kUsage feeds the help and refusal texts
 * but takes no part in the dispatch, so a new command needs both a table row and a branch in
 * Apply.
 */
#include "amp/control.hpp"

#include <array>
#include <cstdio>

#include "amp/crc8.hpp"
#include "common/parse.hpp"

namespace ampemu {
namespace {

constexpr std::size_t kMaxWords = 6;

// The words are views into the line that was split, so that text must outlive them; entries from n
// on are empty.
struct Words {
    std::array<std::string_view, kMaxWords> w{};
    std::size_t n = 0;
    bool overflow = false;
};

// Cuts at runs of blanks and tabs, so leading and trailing ones yield no word. A seventh word sets
// overflow and ends the scan, which lets ApplyControl refuse the line instead of acting on its
// first six words.
Words Split(std::string_view line) {
    Words out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        std::size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
        if (out.n == kMaxWords) {
            out.overflow = true;
            break;
        }
        out.w[out.n++] = line.substr(i, j - i);
        i = j;
    }
    return out;
}

using simcommon::ToBit;
using simcommon::ToDouble;
using simcommon::ToLong;

// Both bounds are inclusive. A NaN fails both comparisons and so counts as out of range.
bool InRange(double v, double lo, double hi) { return v >= lo && v <= hi; }

// Hex value of at most `digits` digits.
bool ToHex(std::string_view s, std::size_t digits, std::uint8_t& v) {
    // The length limit also bounds the value: two digits reach at most 0xFF and one digit 0x0F, so
    // the cast loses nothing. v is written only on success.
    long x = 0;
    if (s.empty() || s.size() > digits || !ToLong(s, x, 16) || x < 0) return false;
    v = static_cast<std::uint8_t>(x);
    return true;
}

// The control lines the channel understands, with their help text.
struct ControlUsage {
    std::string_view name;
    std::string_view syntax;
    std::string_view meaning;
};

constexpr ControlUsage kUsage[] = {
    {"tx", "tx 0|1", "drive carrier off or on (the amplifier transmits)"},
    {"drive", "drive W", "drive power in watts, 0..200"},
    {"freq", "freq HZ", "frequency the counter measures"},
    {"antenna", "antenna dummy|dipole|wire|vertical [HZ]", "antenna model, resonant at HZ"},
    {"load", "load R X", "a fixed load impedance in ohms"},
    {"network", "network lossy|lossless|spread SEED",
     "the tuner's parts: exact with lossy coils (the default), exact and lossless, or within "
     "+-5 % of nominal (drawn from SEED) with strays and relay inductance"},
    {"jitter", "jitter PCT [SEED]", "forward and reflected readings each off by a factor within 1 +- PCT/100, 0..20"},
    {"temp", "temp T1 T2 | temp auto", "heat sink temperatures forced in C, or modelled"},
    {"error", "error HH", "error byte of the status reply"},
    {"status1", "status1 H", "bits added to the first status nibble"},
    {"status2", "status2 H", "bits added to the second status nibble"},
    {"current", "current A | current auto", "current forced in amperes, or modelled"},
    {"fault", "fault MODE [N|on|off]",
     "spoil the next N replies (every MODE takes the count; 1 when it is left out), every "
     "reply (on) or none (off). MODE: drop (no reply), short (a lone ';' instead), garbage "
     "(junk instead), reject (\"xx?;\", command not run), badcrc (wrong CRC), lowercrc "
     "(lower-case CRC), extra (the reply twice), noise (junk after the reply), lone (a ';' "
     "after the reply), late (the previous command's rejection before the reply)"},
    {"silent", "silent 1|0", "drop every reply, or answer again"},
    {"model", "model 0|1", "amplifier model reported in EEPROM page 2"},
    {"reset", "reset", "a power-on micro: registers lost, reset bit raised"},
    {"trip", "trip 0|1", "thresholds trip the protection, or not"},
    {"thermal", "thermal RATE", "time scale of the heat sinks' warming and cooling (1 = real time)"},
    {"status", "status", "log a STATE line"},
    {"quit", "quit", "end the emulator"},
};

// Maps the optional third word to a reply count: "fault drop" arms 1, "fault drop 3" arms 3, "on"
// arms kAlways and "off" arms 0. Arming replaces whatever was left for that mode and leaves the
// other modes alone.
bool FaultCommand(const Words& a, FaultPlan& faults) {
    if (a.n != 2 && a.n != 3) return false;
    const auto mode = FaultFromName(a.w[1]);
    if (!mode) return false;
    long count = 1;
    if (a.n == 2) {
        // A fault named alone spoils one reply.
    } else if (a.w[2] == "on") {
        count = FaultPlan::kAlways;
    } else if (a.w[2] == "off") {
        count = 0;
    } else if (!ToLong(a.w[2], count) || count < 0 || count > 1000000) {
        return false;
    }
    // kAlways is -1, but a typed -1 has been refused above, so only "on" can arm a fault without
    // end.
    faults.Arm(*mode, static_cast<int>(count));
    return true;
}

bool AntennaCommand(const Words& a, AmpState& s) {
    if (a.n < 2 || a.n > 3) return false;
    const auto kind = AntennaFromName(a.w[1]);
    if (!kind) return false;
    // The kind's default resonance stands unless a third word replaces it.
    double f0 = DefaultResonanceHz(*kind);
    if (a.n == 3 && (!ToDouble(a.w[2], f0) || !InRange(f0, 1e5, 1e9))) return false;
    s.bench.load = Load{*kind, f0, {kSystemOhm, 0.0}};
    return true;
}

// Returns false when the line is not understood; state is untouched then.
bool Apply(const Words& a, AmpState& s, FaultPlan& faults, ControlResult& res) {
    // Word 0 exists because ApplyControl turns away lines without words.
    const std::string_view cmd = a.w[0];
    Bench& b = s.bench;
    double x = 0, y = 0;
    bool bit = false;
    if (cmd == "tx") {
        if (a.n != 2 || !ToBit(a.w[1], bit)) return false;
        b.tx = bit;
        return true;
    }
    if (cmd == "drive") {
        if (a.n != 2 || !ToDouble(a.w[1], x) || !InRange(x, 0.0, 200.0)) return false;
        b.driveW = x;
        return true;
    }
    if (cmd == "freq") {
        if (a.n != 2 || !ToDouble(a.w[1], x) || !InRange(x, 1.0, 4.0e9)) return false;
        // The cast drops any fraction of a hertz; the upper limit of 4.0e9 stays below 2^32, so
        // the value fits.
        b.counterHz = static_cast<std::uint32_t>(x);
        return true;
    }
    if (cmd == "antenna") return AntennaCommand(a, s);
    if (cmd == "load") {
        // The resistance must stay above zero, while the reactance may have either sign.
        if (a.n != 3 || !ToDouble(a.w[1], x) || !ToDouble(a.w[2], y) || !InRange(x, 0.01, 1e5) ||
            !InRange(y, -1e5, 1e5)) {
            return false;
        }
        b.load = Load{AntennaKind::kFixed, 0.0, {x, y}};
        return true;
    }
    if (cmd == "network") {
        if (a.n != 2 && a.n != 3) return false;
        // A missing seed is passed on as an empty view, leaving NetworkFromWords to decide whether
        // the name can do without one.
        const auto n = NetworkFromWords(a.w[1], a.n == 3 ? a.w[2] : std::string_view{});
        if (!n) return false;
        b.network = *n;
        return true;
    }
    if (cmd == "jitter") {
        long seed = 1;
        if ((a.n != 2 && a.n != 3) || !ToDouble(a.w[1], x) || !InRange(x, 0.0, 20.0)) return false;
        if (a.n == 3 && (!ToLong(a.w[2], seed) || seed <= 0)) return false;
        // The percentage is stored as a fraction, so "jitter 5" gives 0.05. Without a seed the
        // state restarts from 1, which makes repeated lines start alike.
        b.jitter = x / 100.0;
        b.jitterState = static_cast<std::uint64_t>(seed);
        return true;
    }
    if (cmd == "temp") {
        if (a.n == 2 && a.w[1] == "auto") {
            // Only the flag changes; t1 and t2 keep their last values at this point.
            b.tempsForced = false;
            return true;
        }
        if (a.n != 3 || !ToDouble(a.w[1], x) || !ToDouble(a.w[2], y) || !InRange(x, -40, 150) ||
            !InRange(y, -40, 150)) {
            return false;
        }
        b.tempsForced = true;
        b.t1 = x;
        b.t2 = y;
        return true;
    }
    // These three write straight into the micro through ToHex: "error 1F" stores 0x1F, and the
    // status extras take a single digit, so they stay within one nibble.
    if (cmd == "error") return a.n == 2 && ToHex(a.w[1], 2, s.micro.errorByte);
    if (cmd == "status1") return a.n == 2 && ToHex(a.w[1], 1, s.micro.status1Extra);
    if (cmd == "status2") return a.n == 2 && ToHex(a.w[1], 1, s.micro.status2Extra);
    if (cmd == "current") {
        if (a.n == 2 && a.w[1] == "auto") {
            // An empty value means modelled, which differs from a current forced to 0 A.
            b.currentA.reset();
            return true;
        }
        if (a.n != 2 || !ToDouble(a.w[1], x) || !InRange(x, 0.0, 50.0)) return false;
        b.currentA = x;
        return true;
    }
    if (cmd == "fault") return FaultCommand(a, faults);
    if (cmd == "silent") {
        if (a.n != 2 || !ToBit(a.w[1], bit)) return false;
        // Shares its counter with "fault drop": "silent 0" also cancels drops still pending from
        // "fault drop 5".
        faults.Arm(FaultMode::kDrop, bit ? FaultPlan::kAlways : 0);
        return true;
    }
    if (cmd == "model") {
        if (a.n != 2 || !ToBit(a.w[1], bit)) return false;
        b.model = bit ? 1 : 0;
        return true;
    }
    if (cmd == "trip") {
        if (a.n != 2 || !ToBit(a.w[1], bit)) return false;
        b.tripsEnabled = bit;
        return true;
    }
    if (cmd == "thermal") {
        if (a.n != 2 || !ToDouble(a.w[1], x) || !InRange(x, 0.0, 10000.0)) return false;
        b.thermalRate = x;
        return true;
    }
    // Only the micro is replaced, so bench settings such as drive and load survive, and so do
    // armed faults.
    if (cmd == "reset") {
        if (a.n != 1) return false;
        s.micro = Micro{};  // a power-on micro: registers lost, reset bit raised
        return true;
    }
    if (cmd == "status") {
        if (a.n != 1) return false;
        // The line is built from the trial copy, which equals the state about to be committed.
        res.report = StateLine(s);
        return true;
    }
    if (cmd == "quit") {
        if (a.n != 1) return false;
        res.quit = true;
        return true;
    }
    return false;
}

}  // namespace

// Applies a line completely or not at all. A line that is blank or has too many words returns
// before the clock is advanced.
ControlResult ApplyControl(std::string_view line, AmpState& s, FaultPlan& faults, Clock::time_point now) {
    ControlResult res;
    const Words words = Split(line);
    if (words.n == 0 || words.overflow) return res;
    // Time is advanced on the real state before the copy is taken, so a line refused by Apply
    // still leaves the state current, and an accepted one takes effect from now on.
    Advance(s, now);
    AmpState trial = s;
    FaultPlan trialFaults = faults;
    // A fresh result is returned so that nothing Apply put into res can leak out of a refused
    // line.
    if (!Apply(words, trial, trialFaults, res)) return ControlResult{};
    s = trial;
    faults = trialFaults;
    res.understood = true;
    return res;
}

// Looks only at the first word, so even a line refused for having too many words gets its own
// syntax back. A blank line falls through to the general hint.
std::string UsageLine(std::string_view line) {
    const Words words = Split(line);
    for (const ControlUsage& u : kUsage) {
        if (words.n > 0 && u.name == words.w[0]) {
            return "USAGE " + std::string(u.syntax) + ": " + std::string(u.meaning);
        }
    }
    return "USAGE unknown control line; ampemu --help lists them";
}

// Walks kUsage in table order and fills each row greedily, one word at a time.
std::string ControlHelp() {
    constexpr std::size_t kWidth = 78;
    constexpr std::string_view kIndent = "      ";
    std::string out = "control lines:\n";
    for (const ControlUsage& u : kUsage) {
        out += "  " + std::string(u.syntax) + "\n";
        // The meaning wrapped at word boundaries under the syntax.
        std::string row(kIndent);
        for (std::size_t i = 0; i < u.meaning.size();) {
            std::size_t j = u.meaning.find(' ', i);
            if (j == std::string_view::npos) j = u.meaning.size();
            const std::string_view word = u.meaning.substr(i, j - i);
            // The added 1 is the joining space: a row of 70 characters still takes a 7-letter word
            // (70 + 1 + 7 = 78), but an 8-letter one starts a new row. The first test keeps a word
            // too long for any row from pushing out an empty row before it.
            if (row.size() > kIndent.size() && row.size() + 1 + word.size() > kWidth) {
                out += row + "\n";
                row = kIndent;
            }
            if (row.size() > kIndent.size()) row += ' ';
            row += word;
            // Skips the space; after the last word this passes the end and stops the loop.
            i = j + 1;
        }
        out += row + "\n";
    }
    return out;
}

// Mixes values computed by Measure with settings read directly from the bench and the micro, and
// changes neither.
std::string StateLine(const AmpState& s) {
    const Telemetry t = Measure(s);
    const Micro& m = s.micro;
    char buf[512];
    // snprintf cuts the text at 511 characters if the names run long. The temporary strings behind
    // c_str() live until the call has finished.
    std::snprintf(buf, sizeof buf,
                  "STATE tx=%d fwd=%.2f refl=%.2f swr=%.2f drive=%.2f t1=%.1f t2=%.1f fan=%d att=%d "
                  "ant=%d bypass=%d tune=%08X freq=%u err=%s pin=%.2f amps=%.2f tripped=%d mp=%d "
                  "model=%d load=%s network=%s",
                  s.bench.tx ? 1 : 0, t.fwdW, t.reflW, t.swr, s.bench.driveW, s.bench.t1, s.bench.t2, m.fanPercent,
                  m.attenuator, m.antenna, m.bypass ? 1 : 0, static_cast<unsigned>(m.tuneWord),
                  static_cast<unsigned>(s.bench.counterHz), HexByte(m.errorByte, true).c_str(), t.pinW, t.amps,
                  m.tripped ? 1 : 0, m.protectionMode ? 1 : 0, s.bench.model, DescribeLoad(s.bench.load).c_str(),
                  s.bench.network.name.c_str());
    return buf;
}

}  // namespace ampemu
