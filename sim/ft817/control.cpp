/*
 * Applies one control line at a time to the radio's state and faults, and builds the help text.
 * OnControlLine splits the line at its first blank, and each branch checks name and argument
 * together, so a bad argument falls through to the refusal at the end. Faults set here act later,
 * when OnBytes and Answer build replies; garbage alone adds bytes to the output at once.
 */
#include <cstdio>

#include "common/parse.hpp"
#include "ft817/radio.hpp"

namespace ft817emu {
namespace {

struct Usage {
    std::string_view name;
    std::string_view syntax;
    std::string_view meaning;
};

// Read by ControlHelp and by the USAGE answer to a refused line. It does not drive the parsing: a
// new command needs an entry here and a branch in OnControlLine.
constexpr Usage kUsage[] = {
    {"freq", "freq HZ", "operating frequency, 0..999999990 Hz (kept in 10 Hz steps)"},
    {"mode", "mode N", "mode byte of the frequency reply, 0..255 (0 LSB, 1 USB, 2 CW, 4 AM, 8 FM, 10 DIG)"},
    {"silent", "silent 0|1", "1: commands are logged but never answered"},
    {"badbcd", "badbcd [N]", "the next N (1 when left out, 0..10000) frequency replies carry 0x4A in their third byte"},
    {"short", "short", "the next reply loses its last byte"},
    {"echo", "echo 0|1", "1: every command is sent back before its reply, as some interfaces do"},
    {"delay", "delay MS", "every reply goes out MS milliseconds after its command, 0..10000 (a slow radio)"},
    {"garbage", "garbage N", "send N pseudo-random bytes now, 1..4096"},
    {"status", "status", "log the state as a STATE line"},
    {"quit", "quit", "end the program"},
};

using simcommon::ToBit;
using simcommon::ToLong;

}  // namespace

std::string ControlHelp() {
    std::string out = "control lines:\n";
    for (const Usage& u : kUsage) {
        char line[160];
        std::snprintf(line, sizeof line, "  %-12s %s\n", std::string(u.syntax).c_str(), std::string(u.meaning).c_str());
        out += line;
    }
    return out;
}

bool Radio::OnControlLine(std::string_view line, std::string& out) {
    const std::size_t space = line.find(' ');
    const std::string_view name = line.substr(0, space);
    // Without a blank the argument is empty, which the commands without one test for. A second
    // blank stays in the argument, so "freq  7000000" is refused: ToLong takes no leading blanks.
    const std::string_view arg = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    long v = 0;
    bool ok = true, quit = false;
    if (name == "freq" && ToLong(arg, v) && v >= 0 && v <= long(kMaxFreqHz)) {
        // Integer division drops the last digit: 14070123 becomes 14070120.
        state_.freqHz = std::uint32_t(v / 10 * 10);
    } else if (name == "mode" && ToLong(arg, v) && v >= 0 && v <= 255) {
        state_.mode = std::uint8_t(v);
    } else if (name == "silent" && ToBit(arg, faults_.silent)) {
    } else if (name == "echo" && ToBit(arg, faults_.echo)) {
    } else if (name == "badbcd" && (arg.empty() || (ToLong(arg, v) && v >= 0 && v <= 10000))) {
        // Replaces the count still left rather than adding to it, so "badbcd 0" cancels the fault.
        faults_.badBcd = arg.empty() ? 1 : int(v);
    } else if (name == "delay" && ToLong(arg, v) && v >= 0 && v <= 10000) {
        faults_.delayMs = int(v);
    } else if (name == "short" && arg.empty()) {
        faults_.shortReply = true;
    } else if (name == "garbage" && ToLong(arg, v) && v >= 1 && v <= 4096) {
        std::string junk;
        for (long i = 0; i < v; ++i) {
            // Unsigned overflow wraps, as this generator needs. The seed is fixed and noise_
            // carries on between lines, so the same commands give the same bytes in each run.
            noise_ = noise_ * 1103515245u + 12345u;
            junk.push_back(char(noise_ >> 16));
        }
        // Logged before Send so that the CTL line precedes its TX line; the early return avoids a
        // second CTL line.
        log_("CTL " + std::string(line));
        out += Send(std::move(junk));
        return true;
    } else if (name == "status" && arg.empty()) {
        char text[160];
        std::snprintf(text, sizeof text, "STATE freq %u mode %u vfo %c lock %d ptt %d silent %d echo %d delay %d",
                      unsigned(state_.freqHz), unsigned(state_.mode), state_.vfoB ? 'B' : 'A', int(state_.locked),
                      int(state_.ptt), int(faults_.silent), int(faults_.echo), faults_.delayMs);
        log_("CTL " + std::string(line));
        log_(text);
        return true;
    } else if (name == "quit" && arg.empty()) {
        quit = true;
    } else {
        ok = false;
    }
    log_(std::string(ok ? "CTL " : "CTL? ") + std::string(line));
    if (!ok) {
        for (const Usage& u : kUsage)
            if (u.name == name) log_("USAGE " + std::string(u.syntax));
    }
    // A refused line also returns true; only quit ends the program.
    return !quit;
}

}  // namespace ft817emu
