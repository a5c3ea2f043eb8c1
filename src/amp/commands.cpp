/*
 * Builds the text the link writes for each command index. A table filled at compile time gives an
 * index its two letters and either a fixed text or a formatter that reads the current values from
 * works. The lookups go through IsLinearCommand first, so an index that is out of range or belongs
 * to a link state gives false, an empty string or length 0. Values are read at the moment of
 * formatting, so a state change that belongs to a command has to be made before FormatLinearCmd is
 * called.
 */
#include "amp/commands.h"

#include <array>
#include <cstdio>

#include "core/works.h"

namespace {
using Formatter = int (*)(works* w, char* out, size_t size);

struct CmdDesc {
    const char* letters;
    const char* fixed;    // text of a command without arguments
    Formatter format;     // builds the text of a command with arguments
    bool safety = false;  // protection or recovery: the ring keeps room for it
};

int FmtSA(works* w, char* o, size_t n) { return snprintf(o, n, "SA%d;", int(w->AntennaIdx) + 1); }
int FmtFA(works* w, char* o, size_t n) {
    // The cast through uint32_t keeps the value within ten digits where unsigned long has 64 bits;
    // a negative number would otherwise be sign-extended and overrun the eleven-digit field.
    // 14000000 gives FA00014000000;.
    return snprintf(o, n, "FA%011lu;", (unsigned long)(uint32_t)int32_t(w->Frequenza));
}
// A tuner word with just bit 23 set, as CMD_MT_RESET leaves it, gives MT100800000;.
int FmtMT(works* w, char* o, size_t n) { return snprintf(o, n, "MT1%08X;", unsigned(w->TuneVal)); }
int FmtFS(works* w, char* o, size_t n) {
    // The integer division drops the last digit of the period: 12345 is sent as 1234, which fits
    // the four places.
    return snprintf(o, n, "FS%01d%04d;", int(w->FreqSensIn), int(w->FreqPeriodTime) / 10);
}
int AttText(int value, char* o, size_t n) { return snprintf(o, n, "%s", AttenuatorText(value)); }
int FmtAT(works* w, char* o, size_t n) { return AttText(w->Attenuator, o, n); }
int FmtATTune(works* w, char* o, size_t n) { return AttText(w->AttenuatorTune, o, n); }
int FmtATFull(works*, char* o, size_t n) { return AttText(3, o, n); }
int FmtAN(works* w, char* o, size_t n) { return snprintf(o, n, "AN%d;", int(w->AntennaRx)); }
int FmtTS(works* w, char* o, size_t n) {
    return snprintf(o, n, "TS%04d%04d%04d%04d;", int(w->SogliaTS1), int(w->SogliaTS2), int(w->SogliaTS3),
                    int(w->SogliaTS4));
}
int FmtFN(works* w, char* o, size_t n) {
    return snprintf(o, n, w->FANmode == 0 ? "FN1%03d;" : "FN2%03d;", int(w->PercVentola));
}
int FmtPS(works* w, char* o, size_t n) {
    return snprintf(o, n, "PS%04d%04d%04d%04d;", int(w->PSpar1), int(w->PSpar2), int(w->PSpar3), int(w->PSpar4));
}
int FmtSF(works* w, char* o, size_t n) { return snprintf(o, n, "SF30000%02x;", unsigned(w->FiltroRele)); }
int FmtGM(works* w, char* o, size_t n) { return snprintf(o, n, "GM%04d%04d;", int(w->GMpar1), int(w->GMpar2)); }
// Takes at most ten characters. An empty ImpGenerali would give GS;, the same text as the query.
int FmtGS(works* w, char* o, size_t n) { return snprintf(o, n, "GS%.10s;", w->ImpGenerali); }
int FmtFNCPU(works* w, char* o, size_t n) { return snprintf(o, n, "FN1%03d;", int(w->PercVentolaCPU)); }
int FmtCM(works* w, char* o, size_t n) { return snprintf(o, n, "CM%01.09f;", double(w->Moltiplicatore)); }

// Two null text sources are what mark a non-command for IsLinearCommand.
constexpr CmdDesc kNone{"", nullptr, nullptr};

constexpr std::array<CmdDesc, LIN_CMD_END> kCmds = [] {
    std::array<CmdDesc, LIN_CMD_END> t{};
    for (auto& d : t) d = kNone;
    t[CMD_VS] = {"VS", "VSM;", nullptr};
    t[CMD_ST] = {"ST", "ST;", nullptr};
    t[CMD_SA] = {"SA", nullptr, FmtSA};
    t[CMD_FM] = {"FM", "FM;", nullptr};
    t[CMD_FA] = {"FA", nullptr, FmtFA};
    t[CMD_MT_QUERY] = {"MT", "MT;", nullptr};
    t[CMD_MT_SET] = {"MT", nullptr, FmtMT};
    t[CMD_FS] = {"FS", nullptr, FmtFS};
    t[CMD_CP] = {"CP", "CPFFFF;", nullptr, true};
    t[CMD_AT] = {"AT", nullptr, FmtAT, true};
    // Unlike the other two AT rows this one has no safety mark, so IsSafetyCommand is false for
    // it.
    t[CMD_AT_TUNE] = {"AT", nullptr, FmtATTune};
    t[CMD_AT_FULL] = {"AT", nullptr, FmtATFull, true};
    t[CMD_MP0] = {"MP", "MP0;", nullptr, true};
    t[CMD_MP1] = {"MP", "MP1;", nullptr, true};
    t[CMD_AB0] = {"AB", "AB0;", nullptr, true};
    t[CMD_AB1] = {"AB", "AB1;", nullptr, true};
    t[CMD_AN] = {"AN", nullptr, FmtAN};
    t[CMD_TS] = {"TS", nullptr, FmtTS};
    t[CMD_FN] = {"FN", nullptr, FmtFN};
    t[CMD_PS] = {"PS", nullptr, FmtPS};
    t[CMD_MT_MEM] = {"MT", nullptr, FmtMT};
    t[CMD_SF] = {"SF", nullptr, FmtSF};
    t[CMD_MR1] = {"MR", "MR1;", nullptr};
    t[CMD_MR0] = {"MR", "MR0;", nullptr};
    t[CMD_GM] = {"GM", nullptr, FmtGM};
    t[CMD_GS_QUERY] = {"GS", "GS;", nullptr};
    t[CMD_GS_SET] = {"GS", nullptr, FmtGS};
    t[CMD_ER0] = {"ER", "ER0000;", nullptr};
    t[CMD_ER1] = {"ER", "ER0001;", nullptr};
    t[CMD_ER2] = {"ER", "ER0002;", nullptr};
    t[CMD_MT_BYPASS] = {"MT", nullptr, FmtMT};
    t[CMD_MT_RESET] = {"MT", nullptr, FmtMT};
    t[CMD_FN_CPU] = {"FN", nullptr, FmtFNCPU};
    t[CMD_CM] = {"CM", nullptr, FmtCM};
    t[CMD_ER3] = {"ER", "ER0003;", nullptr};
    return t;
}();
static_assert(kCmds.size() == 44, "command indices run from 0 to 43");
}  // namespace

const char* AttenuatorText(int value) {
    // The attenuator pads: 0 none, 1 the 2 dB pad, 2 the 3 dB pad, 3 both.
    static constexpr const char* kAttText[4] = {"AT00;", "AT01;", "AT10;", "AT11;"};
    // Out-of-range values are clamped to the nearest end: -1 gives AT00; and 7 gives AT11;. The
    // link's AttenuatorFor turns both into 3 before it asks for the text.
    return kAttText[value < 0 ? 0 : value > 3 ? 3 : value];
}

bool IsLinearCommand(int index) {
    if (index < 0 || index >= LIN_CMD_END) return false;
    const CmdDesc& d = kCmds[size_t(index)];
    return d.fixed || d.format;
}

bool IsSafetyCommand(int index) { return IsLinearCommand(index) && kCmds[size_t(index)].safety; }

const char* LinearCmdLetters(int index) { return IsLinearCommand(index) ? kCmds[size_t(index)].letters : ""; }

bool IsLinearCmdLetters(char a, char b) {
    for (int i = 0; i < LIN_CMD_END; i++) {
        const char* l = LinearCmdLetters(i);
        // The test of l[0] must come first: for a non-command the string is empty and l[1] would
        // lie past its terminator.
        if (l[0] && l[0] == a && l[1] == b) return true;
    }
    return false;
}

size_t FormatLinearCmd(works* w, int index, char* out, size_t size) {
    if (!IsLinearCommand(index) || size == 0) return 0;
    const CmdDesc& d = kCmds[size_t(index)];
    int n = d.fixed ? snprintf(out, size, "%s", d.fixed) : d.format(w, out, size);
    if (n < 0) return 0;
    // snprintf returns the length it wanted, not the length it wrote. VSM; into a buffer of 3
    // returns 4 but stores two characters, so 2 is reported.
    return size_t(n) < size ? size_t(n) : size - 1;
}
