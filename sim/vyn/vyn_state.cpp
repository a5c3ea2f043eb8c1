/*
 * Turns text control lines into changes of the emulator's state. ApplyControl splits off the first
 * word, handles the lines that need the ports or the log by describing them in its result, and
 * leaves the others to ApplyValue. Values are checked in full before they are stored, so a refused
 * line leaves the state untouched. The fault lines only mark something as pending, and the
 * streamer clears the mark when it acts on it. StateLine prints a summary of the state for the
 * log.
 */
#include "vyn/vyn_state.hpp"

#include <cstdio>

#include "common/parse.hpp"

namespace vynemu {
namespace {

// The first word of `line` and the rest after one run of blanks.
void SplitFirst(std::string_view line, std::string_view& head, std::string_view& rest) {
    // Without a blank, find gives npos and the whole line becomes the head. "cut 5 silent" splits
    // into "cut" and "5 silent", and Cut splits that again into "5" and "silent". A leading blank
    // gives an empty head, which no command matches.
    const std::size_t sp = line.find(' ');
    head = line.substr(0, sp);
    rest = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
}

using simcommon::ToLong;

// `v` counts only when this returns true, so callers pass a scratch variable and copy from it
// afterwards.
bool ToRange(std::string_view s, long lo, long hi, long& v) { return ToLong(s, v) && v >= lo && v <= hi; }

// `b` is written only for a valid 0 or 1, which lets callers pass a field of the state directly.
bool ToBit(std::string_view s, bool& b) {
    long v = 0;
    if (!ToRange(s, 0, 1, v)) return false;
    b = v == 1;
    return true;
}

bool Tone(std::string_view rest, VynState& s) {
    std::string_view off, lvl;
    SplitFirst(rest, off, lvl);
    long o = 0, l = 0;
    // Both numbers must pass before either is stored. The level limits fit one byte under the rule
    // in ControlHelp: -192 + 192 = 0 and 63 + 192 = 255. An offset of 1875 Hz is 10 bins of 187.5
    // Hz, so bin 522.
    if (!ToRange(off, -80000, 80000, o) || !ToRange(lvl, -192, 63, l)) return false;
    s.toneOn = true;
    s.toneOffsetHz = static_cast<int>(o);
    s.toneLevel = static_cast<int>(l);
    return true;
}

// "cut N" or "cut N silent".
bool Cut(std::string_view rest, VynState& s) {
    std::string_view count, then;
    SplitFirst(rest, count, then);
    long v = 0;
    // Zero is a valid count, which is why "nothing pending" is -1. The limit of 30 keeps the cut
    // block short of its full 31 bytes.
    if (!ToRange(count, 0, 30, v) || !(then.empty() || then == "silent")) return false;
    s.cutPending = static_cast<int>(v);
    // Set on each cut line, so a plain "cut 5" also cancels the "silent" of an earlier cut not yet
    // sent.
    s.silentAfterCut = !then.empty();
    return true;
}

// Applies the lines that only change the state. "mode" goes to whichever VFO is active, so "vfo b"
// must come before the mode meant for B. "garbage" adds up: two lines of 100 before the next
// message make one burst of 200 bytes.
bool ApplyValue(std::string_view head, std::string_view rest, VynState& s) {
    long v = 0;
    // A known word with a bad value falls through the remaining branches, matches none of them and
    // ends in the final refusal.
    if (head == "freq" && ToRange(rest, 0, 99999999, v))
        s.freqA = static_cast<std::uint32_t>(v);
    else if (head == "freqb" && ToRange(rest, 0, 99999999, v))
        s.freqB = static_cast<std::uint32_t>(v);
    else if (head == "vfo" && (rest == "a" || rest == "b"))
        s.vfoB = rest == "b";
    else if (head == "mode" && ToRange(rest, 0, 15, v))
        (s.vfoB ? s.modeB : s.modeA) = static_cast<int>(v);
    else if (head == "tx")
        return ToBit(rest, s.tx);
    else if (head == "antenna")
        return ToBit(rest, s.antenna);
    else if (head == "audio")
        return ToBit(rest, s.audio);
    else if (head == "squelch" && ToRange(rest, 0, 15, v))
        s.squelch = static_cast<int>(v);
    else if (head == "volume" && ToRange(rest, 0, 127, v))
        s.volume = static_cast<int>(v);
    else if (head == "tone")
        return Tone(rest, s);
    else if (head == "notone" && rest.empty())
        s.toneOn = false;
    else if (head == "silent")
        return ToBit(rest, s.silent);
    else if (head == "garbage" && ToRange(rest, 1, 65536, v))
        s.garbagePending += static_cast<int>(v);
    else if (head == "badlen" && rest.empty())
        s.badLenPending = true;
    else if (head == "cut")
        return Cut(rest, s);
    else if (head == "catmute")
        return ToBit(rest, s.catMute);
    else if (head == "catanswer" && !rest.empty())
        s.catAnswer = std::string(rest);
    else
        return false;
    return true;
}

}  // namespace

// The ranges in this text are written by hand, so a changed limit in the parsers above must be
// changed here too.
std::string ControlHelp() {
    return "control lines (one per line on the --control FIFO):\n"
           "  freq HZ             VFO A frequency (0..99999999)\n"
           "  freqb HZ            VFO B frequency\n"
           "  vfo a|b             the active VFO\n"
           "  mode N              mode code 0..15 of the active VFO\n"
           "  tx 0|1              transmit flag\n"
           "  antenna 0|1         the antenna bit of the status block\n"
           "  audio 0|1           the remote-audio bit of the status block\n"
           "  squelch N           squelch level 0..15 (0 = off)\n"
           "  volume N            volume 0..127 (0 = off)\n"
           "  tone OFFSET_HZ LEVEL  a one-bin test tone OFFSET_HZ from the centre bin 512\n"
           "                      (187.5 Hz per bin), LEVEL -192..63 (byte = LEVEL + 192)\n"
           "  notone              remove the test tone\n"
           "  silent 0|1          stop (1) or resume (0) streaming on the EXT IO port\n"
           "  garbage N           send N random bytes between the next two messages\n"
           "  badlen              the next status header carries a length of 2000\n"
           "  cut N [silent]      the next status block stops after N (0..30) of its 31 bytes,\n"
           "                      its header unchanged: what follows is the next message, or\n"
           "                      with \"silent\" nothing (as \"silent 1\" right after it)\n"
           "  cat TEXT            write TEXT on every CAT port\n"
           "  catmute 0|1         the CAT ports do not answer \"DT;\"\n"
           "  catanswer TEXT      answer \"DT;\" with TEXT instead of \"DT001;\"\n"
           "  catgone             close every CAT port and remove its link (unplugged)\n"
           "  status              write a STATE line to the log\n"
           "every line is logged as \"CTL <line>\", a refused one as \"CTL? <line>\".\n";
}

ControlResult ApplyControl(std::string_view line, VynState& s) {
    ControlResult r;
    std::string_view head, rest;
    SplitFirst(line, head, rest);
    // "cat" without a text does not match here and is refused by ApplyValue. The text is passed on
    // as typed, with no terminator added.
    if (head == "cat" && !rest.empty()) {
        r.catEmit = std::string(rest);
    } else if (head == "catgone" && rest.empty()) {
        r.catGone = true;
    } else if (head == "status" && rest.empty()) {
        r.stateLine = true;
    } else if (!ApplyValue(head, rest, s)) {
        // `understood` is still false and the other fields are empty, so the caller does no more
        // than log the refusal.
        return r;
    }
    r.understood = true;
    return r;
}

// The mode shown is that of the active VFO. After "notone" the last tone stays visible behind a
// mark: "tone=1875@-20" becomes "tone=off:1875@-20".
std::string StateLine(const VynState& s) {
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "STATE fa=%u fb=%u vfo=%c mode=%d tx=%d antenna=%d audio=%d squelch=%d volume=%d "
                  "tq=%d tone=%s%d@%d silent=%d",
                  s.freqA, s.freqB, s.vfoB ? 'b' : 'a', s.ActiveMode(), s.tx ? 1 : 0, s.antenna ? 1 : 0,
                  s.audio ? 1 : 0, s.squelch, s.volume, s.tunePower, s.toneOn ? "" : "off:", s.toneOffsetHz,
                  s.toneLevel, s.silent ? 1 : 0);
    return buf;
}

}  // namespace vynemu
