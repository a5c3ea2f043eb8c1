/*
 * Parses the text commands of the serial link and answers them from the emulator's state.
 * HandleCommand splits a message into two letters, arguments and the closing ';', finds the
 * handler in kCommands and runs it on a copy of the state. The copy replaces the real state only
 * if the handler accepts; otherwise the reply comes from RejectText. Most setters store their
 * value and echo the command, while the queries build a reply from the registers or the bench.
 * Nothing here calls Advance, so the caller must do that first.
 */
#include "amp/commands.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "amp/crc8.hpp"
#include "amp/frame.hpp"

namespace ampemu {
namespace {

constexpr const char* kVersion = "EMU1.00";  // 7 characters
// Keeps the version reply at 11 characters: "VSM", seven for the version and ';'.
static_assert(std::char_traits<char>::length(kVersion) == 7);

constexpr std::string_view kPage0 = "KARVEL AMP EMU SN 00000001 HW 02";
constexpr std::string_view kPage1 = "CAL FWD 1.000 REF 1.000 PIN 1.00";
constexpr std::string_view kPage2Tail = "EMU-02";  // bytes 2..7 after id and model
constexpr std::string_view kPage3 = "1.000000000";
static_assert(kPage0.size() == 32 && kPage1.size() == 32);
static_assert(kPage2Tail.size() == 6 && kPage3.size() == 11);

// Handlers call this before Number, which does no checking of its own and would overflow on long
// input. The lengths they pass to Number are at most four digits.
bool Digits(std::string_view s, std::size_t n) {
    if (s.size() != n) return false;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

int Number(std::string_view s) {
    int v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return v;
}

// Reads `out.size()` four-digit numbers from exactly that many digits.
template <std::size_t N>
bool FourDigitFields(std::string_view args, std::array<int, N>& out) {
    // All digits are checked before the first field is written. With N = 2, "40950100" gives 4095
    // and 100.
    if (!Digits(args, 4 * N)) return false;
    for (std::size_t i = 0; i < N; ++i) out[i] = Number(args.substr(4 * i, 4));
    return true;
}

// An empty string passes, so the caller has to check the length.
bool UpperHex(std::string_view s) {
    for (char c : s) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

// A handler checks the arguments (the text between the letters and ';'),
// applies them and sets the reply; false rejects the command untouched.
using Handler = bool (*)(AmpState&, std::string_view args, std::string& reply);

// Returns true in every case, so a handler can end with it or chain it after a check with &&.
bool Echo(std::string_view letters, std::string_view args, std::string& reply) {
    reply.assign(letters);
    reply.append(args);
    reply.push_back(';');
    return true;
}

bool Version(AmpState&, std::string_view args, std::string& reply) {
    // The table matches only "VS", which leaves the M of "VSM;" as the argument.
    if (args != "M") return false;
    reply = std::string("VSM") + kVersion + ";";
    return true;
}

bool Status(AmpState& s, std::string_view args, std::string& reply) {
    if (!args.empty()) return false;
    reply = StatusReply(s);
    return true;
}

bool Antenna(AmpState& s, std::string_view args, std::string& reply) {
    if (!Digits(args, 1) || args[0] < '1' || args[0] > '0' + kAntennaPorts) return false;
    s.micro.antenna = args[0] - '0';
    return Echo("SA", args, reply);
}

bool Counter(AmpState& s, std::string_view args, std::string& reply) {
    if (!args.empty()) return false;
    // The reply takes 15 characters and a terminator; 14070000 Hz reads as FMC00014070000;.
    char buf[24];
    // Position 2 marks the reading; the 11 digits follow from position 3.
    std::snprintf(buf, sizeof buf, "FMC%011u;", static_cast<unsigned>(s.bench.counterHz));
    reply = buf;
    return true;
}

bool OperatingFreq(AmpState& s, std::string_view args, std::string& reply) {
    if (!Digits(args, 11)) return false;
    // The view is not null-terminated, hence the string copy. Eleven digits are too many for
    // Number's int.
    s.micro.opFreqHz = static_cast<std::uint32_t>(std::strtoul(std::string(args).c_str(), nullptr, 10));
    return Echo("FA", args, reply);
}

bool Tuner(AmpState& s, std::string_view args, std::string& reply) {
    // No arguments asks for the current word; otherwise '1' and eight hex digits set it.
    // "MT10000001F;" stores 0x1F. Lower case is refused, so the echo has the same form as the %08X
    // answer to a query.
    if (args.empty()) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "MT1%08X;", static_cast<unsigned>(s.micro.tuneWord));
        reply = buf;
        return true;
    }
    if (args.size() != 9 || args[0] != '1' || !UpperHex(args.substr(1))) return false;
    s.micro.tuneWord = static_cast<std::uint32_t>(std::strtoul(std::string(args.substr(1)).c_str(), nullptr, 16));
    return Echo("MT", args, reply);
}

bool CounterSetup(AmpState& s, std::string_view args, std::string& reply) {
    // One digit of sensitivity, then four of period: "FS20150;" sets 2 and 150.
    if (!Digits(args, 5)) return false;
    s.micro.counterSens = args[0] - '0';
    s.micro.counterPeriod = Number(args.substr(1));
    return Echo("FS", args, reply);
}

bool Handshake(AmpState& s, std::string_view args, std::string& reply) {
    if (args != "FFFF") return false;
    ClearLatched(s);
    return Echo("CP", args, reply);
}

bool Attenuator(AmpState& s, std::string_view args, std::string& reply) {
    if (args.size() != 2 || (args[0] != '0' && args[0] != '1') || (args[1] != '0' && args[1] != '1')) {
        return false;
    }
    // The result indexes the pad table in Measure: "AT01;" gives 1, the 2 dB pad, and "AT10;"
    // gives 2, the 3 dB pad.
    s.micro.attenuator = (args[0] - '0') * 2 + (args[1] - '0');
    return Echo("AT", args, reply);
}

// One binary digit argument stored through `apply`.
template <void (*apply)(AmpState&, bool)>
bool Flag(AmpState& s, std::string_view letters, std::string_view args, std::string& reply) {
    if (args.size() != 1 || (args[0] != '0' && args[0] != '1')) return false;
    apply(s, args[0] == '1');
    return Echo(letters, args, reply);
}

void SetProtection(AmpState& s, bool on) { s.micro.protectionMode = on; }
void SetBypass(AmpState& s, bool on) { s.micro.bypass = on; }
// Argument 1 raises the reset flag and 0 clears it. The CP handshake leaves that flag alone, so
// among the commands only "MR0;" removes it.
void SetMicroRun(AmpState& s, bool reset) {
    if (reset) {
        // Firmware-update reset: the micro will come back as freshly started.
        s.micro.started = false;
        s.micro.errorByte |= kErrMicroReset;
    } else {
        s.micro.started = true;
        s.micro.errorByte &= static_cast<std::uint8_t>(~kErrMicroReset);
    }
}

// These wrappers supply the letters, since a Handler is not told which command it serves.
bool ProtectionMode(AmpState& s, std::string_view a, std::string& r) { return Flag<SetProtection>(s, "MP", a, r); }
bool AmpBypass(AmpState& s, std::string_view a, std::string& r) { return Flag<SetBypass>(s, "AB", a, r); }
bool MicroReset(AmpState& s, std::string_view a, std::string& r) { return Flag<SetMicroRun>(s, "MR", a, r); }

bool RxAntenna(AmpState& s, std::string_view args, std::string& reply) {
    if (!Digits(args, 1)) return false;
    s.micro.antennaRx = args[0] - '0';
    return Echo("AN", args, reply);
}

bool Thresholds(AmpState& s, std::string_view args, std::string& reply) {
    // The echo is built only once all four fields have parsed.
    return FourDigitFields(args, s.micro.thresholds) && Echo("TS", args, reply);
}

bool Protections(AmpState& s, std::string_view args, std::string& reply) {
    return FourDigitFields(args, s.micro.protections) && Echo("PS", args, reply);
}

bool GenericMode(AmpState& s, std::string_view args, std::string& reply) {
    return FourDigitFields(args, s.micro.genericMode) && Echo("GM", args, reply);
}

bool Fan(AmpState& s, std::string_view args, std::string& reply) {
    // A channel digit and a three-digit percentage: "FN1075;" sets channel 1 to 75 %. The thermal
    // model applies the percentage to both sinks, whichever channel was named.
    if (args.size() != 4 || (args[0] != '1' && args[0] != '2') || !Digits(args.substr(1), 3)) return false;
    const int percent = Number(args.substr(1));
    if (percent > 100) return false;
    s.micro.fanChannel = args[0] - '0';
    s.micro.fanPercent = percent;
    return Echo("FN", args, reply);
}

bool Filters(AmpState& s, std::string_view args, std::string& reply) {
    if (args.size() != 7 || args.substr(0, 5) != "30000") return false;
    const int hi = HexValue(args[5]);
    const int lo = HexValue(args[6]);
    // The relay byte is sent in lower-case hex.
    if (hi < 0 || lo < 0 || (args[5] >= 'A' && args[5] <= 'F') || (args[6] >= 'A' && args[6] <= 'F')) {
        return false;
    }
    // "SF300001f;" stores 1 x 16 + 15 = 31.
    s.micro.filterRelays = static_cast<std::uint8_t>(hi * 16 + lo);
    return Echo("SF", args, reply);
}

bool General(AmpState& s, std::string_view args, std::string& reply) {
    // Without arguments this only reads the ten characters back.
    if (!args.empty()) {
        if (args.size() != s.micro.general.size()) return false;
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (args[i] <= ' ' || args[i] >= 0x7F) return false;
            // Characters are stored as they are checked, so a bad one leaves the array half
            // written. That is harmless only because HandleCommand passes a copy and drops it on
            // rejection.
            s.micro.general[i] = args[i];
        }
    }
    reply = "GS";
    reply.append(s.micro.general.data(), s.micro.general.size());
    reply.push_back(';');
    return true;
}

bool Eeprom(AmpState& s, std::string_view args, std::string& reply) {
    // Admits pages 0 to 3 only, which EepromReply relies on, as its default branch serves page 3.
    if (args.size() != 4 || args.substr(0, 3) != "000" || args[3] < '0' || args[3] > '3') return false;
    reply = EepromReply(s, args[3] - '0');
    return true;
}

bool Multiplier(AmpState& s, std::string_view args, std::string& reply) {
    // One digit, a point and nine decimals.
    if (args.size() != 11 || args[1] != '.' || !Digits(args.substr(0, 1), 1) || !Digits(args.substr(2), 9)) {
        return false;
    }
    s.micro.multiplier = std::strtod(std::string(args).c_str(), nullptr);
    return Echo("CM", args, reply);
}

struct Command {
    std::string_view letters;
    Handler handle;
};

// Letters must be exactly two characters, as the lookup compares them with the first two of the
// message.
constexpr Command kCommands[] = {
    {"VS", Version},    {"ST", Status},       {"SA", Antenna},     {"FM", Counter},    {"FA", OperatingFreq},
    {"MT", Tuner},      {"FS", CounterSetup}, {"CP", Handshake},   {"AT", Attenuator}, {"MP", ProtectionMode},
    {"AB", AmpBypass},  {"AN", RxAntenna},    {"TS", Thresholds},  {"FN", Fan},        {"PS", Protections},
    {"SF", Filters},    {"MR", MicroReset},   {"GM", GenericMode}, {"GS", General},    {"ER", Eeprom},
    {"CM", Multiplier},
};

}  // namespace

std::string HandleCommand(AmpState& s, std::string_view text) {
    // Two letters and ';' are the shortest command. "SA2;" splits into "SA" and "2".
    if (text.size() < 3 || text.back() != ';') return RejectText(text);
    const std::string_view letters = text.substr(0, 2);
    const std::string_view args = text.substr(2, text.size() - 3);
    for (const Command& c : kCommands) {
        if (c.letters != letters) continue;
        std::string reply;
        AmpState trial = s;  // a rejected command must leave no trace
        // The search stops here, so a refused command is never offered to a later entry.
        if (!c.handle(trial, args, reply)) break;
        // Needed for queries too: a status reply advances the jitter generator, and without this
        // copy every status would repeat the same noise.
        s = trial;
        return reply;
    }
    return RejectText(text);
}

std::string StatusReply(AmpState& s) {
    // Reading draws new jitter, which is why the state is not const.
    const Raws r = ToRaws(s, Reading(s));
    // The error byte goes out low digit first, so a fresh micro's 0x80 is sent as "08". The next
    // digit is a constant 0, and the field after P repeats the forward count as the peak.
    const std::uint8_t err = s.micro.errorByte;
    const char* hex = "0123456789ABCDEF";
    char buf[64];
    // Position 31 separates the peak reading from the fixed fields.
    std::snprintf(buf, sizeof buf, "ST%c%c%04d%04d%04d%04d%04d%04d%c%c%cP%04d;", hex[StatusNibble1(s)],
                  hex[StatusNibble2(s)], r.pin, r.fwd, r.refl, r.current, r.t1, r.t2, hex[err & 0x0F], hex[err >> 4],
                  hex[0], r.fwd);
    return buf;
}

std::string EepromReply(const AmpState& s, int page) {
    std::string data;
    switch (page) {
    case 0:
        data = kPage0;
        break;
    case 1:
        data = kPage1;
        break;
    case 2:
        // Page 2 opens with a binary 1, followed by the model as an ASCII digit.
        data.push_back('\x01');
        data.push_back(s.bench.model == 1 ? '1' : '0');
        data.append(kPage2Tail);
        break;
    default:
        data = kPage3;
        break;
    }
    std::string reply = "ER000";
    reply.push_back(static_cast<char>('0' + page));
    for (char c : data) reply += HexByte(static_cast<std::uint8_t>(c), true);
    reply.push_back(';');
    return reply;
}

}  // namespace ampemu
