/*
 * Groups incoming bytes into 5-byte commands and answers them from the radio's state. OnBytes
 * gathers bytes in rx_, which lasts between calls, so a command may arrive in pieces; Answer then
 * reads or changes state_, and Send logs what goes out. The faults set by control lines come in at
 * two places: silence, echo and the short reply in OnBytes, the bad digit in Answer.
 */
#include "ft817/radio.hpp"

#include <charconv>
#include <cstdio>

namespace ft817emu {
namespace {

constexpr std::uint8_t kOk = 0x00;
constexpr std::uint8_t kAlready = 0xF0;  // lock or PTT was in that state already

std::string Hex(std::string_view bytes) {
    std::string out;
    char b[3];
    // The unsigned loop variable matters: a negative char would be widened and print as FFFFFFF0
    // instead of F0, cut to fit the buffer.
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02X", c);
        out += b;
    }
    return out;
}

// A zero byte still gives a string of length one, so OnBytes does not mistake the 0x00
// acknowledgement for no answer.
std::string Byte(std::uint8_t b) { return std::string(1, char(b)); }

// Sets a switch; the reply tells whether it changed.
std::string Toggle(bool& flag, bool on) {
    const bool was = flag;
    flag = on;
    return Byte(was == on ? kAlready : kOk);
}

}  // namespace

// Fills two digits per byte from the last byte back. 14070000 Hz is 1407000 steps of 10 Hz and
// gives 01 40 70 00. Larger values are clamped to kMaxFreqHz.
std::array<std::uint8_t, 4> FreqToBcd(std::uint32_t hz) {
    std::uint32_t v = (hz > kMaxFreqHz ? kMaxFreqHz : hz) / 10;
    std::array<std::uint8_t, 4> out{};
    for (int i = 3; i >= 0; --i) {
        const std::uint32_t pair = v % 100;
        v /= 100;
        out[std::size_t(i)] = std::uint8_t((pair / 10) << 4 | pair % 10);
    }
    return out;
}

bool BcdToFreq(const std::uint8_t* bcd, std::uint32_t& hz) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        const unsigned hi = bcd[i] >> 4, lo = bcd[i] & 0x0F;
        if (hi > 9 || lo > 9) return false;
        v = v * 100 + hi * 10 + lo;
    }
    // Written only after all eight digits pass, so a refused frequency leaves hz alone. The
    // largest result, 999999990, fits in 32 bits.
    hz = v * 10;
    return true;
}

Radio::Radio(LogFn log) : log_(std::move(log)) {}

std::string Radio::OnBytes(std::string_view bytes) {
    std::string out;
    for (char ch : bytes) {
        rx_.push_back(ch);
        if (rx_.size() < 5) continue;
        Command c{};
        for (std::size_t i = 0; i < 5; ++i) c[i] = std::uint8_t(rx_[i]);
        log_("RX " + Hex(rx_));
        const std::string request = rx_;
        rx_.clear();
        // Comes after rx_ is cleared, so the next command starts clean, and before Answer, so a
        // silent radio neither changes state nor uses up a one-time fault.
        if (faults_.silent) continue;
        std::string reply = Answer(c);
        // The echo goes out even for an unknown opcode, whose empty reply is skipped on the next
        // line.
        if (faults_.echo) out += Send(request);
        if (reply.empty()) continue;
        if (faults_.shortReply) {
            // A one-byte acknowledgement becomes empty here, so nothing is sent for it though a TX
            // line is logged.
            reply.pop_back();
            faults_.shortReply = false;
        }
        out += Send(std::move(reply));
    }
    return out;
}

// What the radio answers to one command: the data of a read, a one-byte
// acknowledgement of a setting; nothing for an opcode it does not know.
std::string Radio::Answer(const Command& c) {
    RadioState& s = state_;
    switch (c[4]) {
    case 0x00:
        return Toggle(s.locked, true);
    case 0x80:
        return Toggle(s.locked, false);
    case 0x08:
        return Toggle(s.ptt, true);
    case 0x88:
        return Toggle(s.ptt, false);
    case 0x02:
        return Toggle(s.split, true);
    case 0x82:
        return Toggle(s.split, false);
    case 0x01: {
        std::uint32_t hz = 0;
        // A nibble above 9 leaves the frequency as it was; the command is acknowledged either way.
        if (BcdToFreq(c.data(), hz)) s.freqHz = hz;
        return Byte(kOk);
    }
    case 0x07:
        s.mode = c[0];
        return Byte(kOk);
    case 0x81:
        s.vfoB = !s.vfoB;
        return Byte(kOk);
    case 0x03: {
        const auto f = FreqToBcd(s.freqHz);
        std::string r(f.begin(), f.end());
        if (faults_.badBcd > 0) {
            // The low nibble of 0x4A is 10, which is no decimal digit, so BcdToFreq would refuse
            // these bytes.
            r[2] = char(0x4A);
            --faults_.badBcd;
        }
        return r + Byte(s.mode);
    }
    case 0xBB: {
        // The address comes high byte first and wraps at the memory's size: 0x2001 reads cell 1.
        // The second byte wraps too, from 0x1FFF to 0.
        const std::size_t addr = (std::size_t(c[0]) << 8 | c[1]) % s.eeprom.size();
        return Byte(s.eeprom[addr]) + Byte(s.eeprom[(addr + 1) % s.eeprom.size()]);
    }
    case 0xBC: {
        const std::size_t addr = (std::size_t(c[0]) << 8 | c[1]) % s.eeprom.size();
        s.eeprom[addr] = c[2];
        return Byte(kOk);
    }
    // Clarifier, repeater offset and shift, tones, power: obeyed and acknowledged.
    case 0x05:
    case 0x85:
    case 0xF5:
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0F:
    case 0x8F:
        return Byte(kOk);
    case 0xE7:
        // Squelch open, no tone match, centred discriminator, S-meter at S5.
        return Byte(0x05);
    // Receiving gives 0x80, receiving with split 0xA0, transmitting with split 0x20.
    case 0xF7:
        // Bit 7 set while receiving; split in bit 5.
        return Byte(std::uint8_t((s.ptt ? 0x00 : 0x80) | (s.split ? 0x20 : 0x00)));
    default:
        return "";
    }
}

std::string Radio::Send(std::string bytes) {
    log_("TX " + Hex(bytes));
    return bytes;
}

}  // namespace ft817emu
