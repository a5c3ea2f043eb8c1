/*
 * Checks how replies from the amplifier are decoded into the shared record, and which command the
 * link sends next. Short replies run through tables: RunTable takes a snapshot of the record, lets
 * the case edit it into the expected state, decodes the reply and compares the two, so a change
 * the case did not announce fails as well. Status replies are put together by Status from
 * StatusFields and checked field by field for SWR, faults, temperatures, attenuator and the next
 * command. Cut or junk replies are decoded too, to pin what missing characters turn into. The last
 * tests cover SearchK, which picks the calibration factor for the current frequency.
 */
#include "amp/decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "amp/alarms.h"
#include "amp/commands.h"
#include "amp/ring.h"
#include "amp/thermal.h"
#include "support/temp_root.h"
#include "ui/screens.h"

namespace {
// Passes the length explicitly, so replies with a NUL byte inside reach the decoder whole.
void Decode(works* w, const std::string& reply) { DecodeCatCmd(w, reply.data(), reply.size()); }

// Two upper-case digits per byte, as the ER replies carry them: "1.5" becomes 312E35. The loop
// variable is unsigned because a negative char would print as eight digits and be cut to FF.
std::string Hex(const std::string& bytes) {
    std::string out;
    char b[3];
    for (unsigned char c : bytes) {
        snprintf(b, sizeof b, "%02X", c);
        out += b;
    }
    return out;
}

// The defaults describe an amplifier at rest: no power, no fault and both sensors at 2048, about
// 25 degrees. A test sets only the fields it is about.
struct StatusFields {
    char s1 = '0', s2 = '0';
    int in = 0, fwd = 0, refl = 0, cur = 0, t1 = 2048, t2 = 2048;
    const char* err = "00";  // position 28 (low nibble), position 29 (high nibble)
    char s3 = '0';
    int peak = 0;
};

// The decoder reads by position, so the widths matter: states at 2 and 3, six four-digit fields
// from 4 to 27, error at 28 and 29, third state at 30, a constant 0, peak at 32 to 35. A value
// above 9999 would push all later fields out of place.
std::string Status(const StatusFields& f) {
    char b[64];
    snprintf(b, sizeof b, "ST%c%c%04d%04d%04d%04d%04d%04d%.2s%c0%04d;", f.s1, f.s2, f.in, f.fwd, f.refl, f.cur, f.t1,
             f.t2, f.err, f.s3, f.peak);
    return b;
}

// What a reply may change, taken before and after decoding.
struct Snapshot {
    int antennaIdx, antennaRx, freqFM, attAtt, bypass, statoCP, resetMicro, eeHi, eeModel;
    double molt;
    std::string version, impGenerali;
    std::vector<uint8_t> page0, page2;
    int numErrori, link, cntRetray, txRequest;
    // Compares every member, so a field added to the struct joins the check without further code.
    bool operator==(const Snapshot&) const = default;
};

// Googletest finds this by its name and uses it in failure messages. Only the first bytes of the
// two pages are printed; a difference further on still fails but does not show in the text.
void PrintTo(const Snapshot& s, std::ostream* os) {
    *os << "{ant " << s.antennaIdx << "/" << s.antennaRx << " fm " << s.freqFM << " att " << s.attAtt << " bypass "
        << s.bypass << " cp " << s.statoCP << " micro " << s.resetMicro << " ee " << s.eeHi << "/" << s.eeModel
        << " molt " << s.molt << " ver '" << s.version << "' gs '" << s.impGenerali << "' p0[0..1] " << int(s.page0[0])
        << "," << int(s.page0[1]) << " p2[0] " << int(s.page2[0]) << " alarms " << s.numErrori << " link " << s.link
        << " retry " << s.cntRetray << " tx " << s.txRequest << "}";
}

// The values are matched to the members by position, so this list must keep the order of the
// struct.
Snapshot Take(works* w) {
    return {w->AntennaIdx,
            w->AntennaRx,
            w->FrequenzaFM,
            w->AttenuatorAtt,
            w->ByPassAmpl,
            w->StatoCP,
            w->StatoResetMicro,
            w->eeModelHi,
            w->eeModel,
            w->Moltiplicatore,
            w->VersioneMicro,
            std::string(w->ImpGenerali, 10),
            std::vector<uint8_t>(w->EEpage0, w->EEpage0 + 32),
            std::vector<uint8_t>(w->EEpage2, w->EEpage2 + 6),
            w->NumErrori,
            w->link.linearProcessStatus,
            w->CntRetray,
            w->TxRequest};
}

// The lambda edits the state from before the reply; a field it does not mention must come out
// unchanged.
struct ReplyCase {
    const char* name;
    std::string reply;
    std::function<void(Snapshot&)> expect;  // the changes the reply must make, nothing else
};

class DecoderTest : public ::testing::Test {
protected:
    // Fills the fields with values that differ from what the replies bring, so that both a missing
    // store and an unwanted one show up. RunTable calls it again before each case.
    void SetUp() override {
        w = tw.get();
        w->StatoCP = 0;
        w->AntennaIdx = 5;
        w->AntennaRx = 4;
        w->FrequenzaFM = 777;
        w->AttenuatorAtt = 1;
        w->ByPassAmpl = 1;
        w->StatoResetMicro = 0x02;
        snprintf(w->VersioneMicro, sizeof w->VersioneMicro, "OLD");
        memcpy(w->ImpGenerali, "ABCDEFGHIJ", 11);
        memset(w->EEpage0, 0xEE, sizeof w->EEpage0);
        memset(w->EEpage2, 0xEE, sizeof w->EEpage2);
        // The command that a rejected reply must send again. One retry is already counted, so a
        // resend shows as 2 and a good reply as 0.
        w->LastCmdIdx = CMD_SA;
        memcpy(w->LastCmd, "SA", 3);
        w->CntRetray = 1;
        // A reply too short to decode leaves this state standing, which tells it apart from a poll
        // or a resend.
        w->link.linearProcessStatus = LIN_DECODE;
    }

    void RunTable(const std::vector<ReplyCase>& cases) {
        for (const ReplyCase& c : cases) {
            SetUp();
            // Taken from the record and not from constants, because SetUp does not reset every
            // field: the model and multiplier stored by one case are still there in the next.
            Snapshot want = Take(w);
            c.expect(want);
            Decode(w, c.reply);
            EXPECT_EQ(Take(w), want) << c.name;
        }
    }

    TempRoot root;
    TestWorks tw;
    works* w = nullptr;
};

// After a good reply other than the status reply: status poll next, retries reset.
void Polled(Snapshot& s) {
    s.link = CMD_ST;
    s.cntRetray = 0;
}
// A rejected or unrecognised reply resends the last command.
void Resent(Snapshot& s) {
    s.link = CMD_SA;
    s.cntRetray = 2;
}

TEST_F(DecoderTest, GoodRepliesStoreTheirFields) {
    std::vector<uint8_t> page0(32);
    std::string raw0;
    for (int i = 0; i < 32; i++) {
        // Gives 1, 8, 15 up to 218, all different, so a byte stored in the wrong place is noticed.
        page0[i] = uint8_t(i * 7 + 1);
        raw0 += char(page0[i]);
    }
    RunTable({
        {"VS", "VSM1.07.2;",
         [](Snapshot& s) {
             Polled(s);
             // The M after VS is not part of the version.
             s.version = "1.07.2";
         }},
        {"VS long", "VSMABCDEFGHIJ;",
         [](Snapshot& s) {
             Polled(s);
             // Seven of the ten characters are kept.
             s.version = "ABCDEFG";
         }},
        {"SA", "SA3;",
         [](Snapshot& s) {
             Polled(s);
             // The amplifier counts these antennas from 1, the index from 0. The receive antenna
             // in the AN case below is stored as sent.
             s.antennaIdx = 2;
         }},
        {"FM", "FM100014070123;",
         [](Snapshot& s) {
             Polled(s);
             // The first digit after FM is not part of the frequency; the remaining 00014070123 is
             // read in Hz.
             s.freqFM = 14070123;
         }},
        {"AT", "AT10;",
         [](Snapshot& s) {
             Polled(s);
             // The digits 1 and 0 are two separate places and do not mean ten.
             s.attAtt = 2;
         }},
        {"AB", "AB0;",
         [](Snapshot& s) {
             Polled(s);
             s.bypass = 0;
         }},
        {"AN", "AN2;",
         [](Snapshot& s) {
             Polled(s);
             s.antennaRx = 2;
         }},
        {"MR", "MR0;",
         [](Snapshot& s) {
             Polled(s);
             // MR0 turns the 0x02 from SetUp into 0x01; MR1 in the next case leaves it as it was.
             s.resetMicro = 0x01;
         }},
        {"MR1", "MR1;", [](Snapshot& s) { Polled(s); }},
        {"GS", "GS0123456789;",
         [](Snapshot& s) {
             Polled(s);
             s.impGenerali = "0123456789";
         }},
        {"GS short keeps received", "GS012;",
         [](Snapshot& s) {
             Polled(s);
             // Only the three characters received are replaced; the rest of the old text stays.
             s.impGenerali = "012DEFGHIJ";
         }},
        {"ER page 0", "ER0000" + Hex(raw0) + ";",
         [&](Snapshot& s) {
             Polled(s);
             s.page0 = page0;
         }},
        {"ER page 2", "ER0002" + Hex("01\xAA\xBB\xCC\xDD\xEE\xFF") + ";",
         [](Snapshot& s) {
             Polled(s);
             // The first two bytes of page 2 are the model characters, stored apart; the six that
             // follow fill EEpage2.
             s.eeHi = '0';
             s.eeModel = '1';
             s.page2 = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
         }},
        {"ER page 3", "ER0003" + Hex("1.500000000") + ";",
         [](Snapshot& s) {
             Polled(s);
             // Page 3 holds the number as text, sent as hex. The next case sends 2.5, which is
             // refused, so this 1.5 stays.
             s.molt = 1.5;
         }},
        {"ER page 3 out of range", "ER0003" + Hex("2.500000000") + ";", [](Snapshot& s) { Polled(s); }},
        {"FN", "FN1050;", [](Snapshot& s) { Polled(s); }},
        {"TS", "TS;", [](Snapshot& s) { Polled(s); }},
        {"CM", "CM1.000000000;", [](Snapshot& s) { Polled(s); }},
    });
    // Not part of the snapshot, so it is checked once, after the whole table has run.
    EXPECT_EQ(w->number_ofStep_meter_FWD, 120);
}

// Three outcomes: a reply too short to name a command changes nothing, a refused or unknown one
// sends the last command again, and a known one with bad contents keeps the old value and goes on
// to the status poll.
TEST_F(DecoderTest, BadRepliesChangeNothingElse) {
    const std::string longVS = "VSM" + std::string(597, 'A');
    // The length is given because the text holds a NUL byte, at which a plain C string would end.
    std::string binary("AB\x01\xFF\x00;", 6);
    RunTable({
        {"too short", "A;", [](Snapshot&) {}},
        {"rejected", "SA?;", Resent},
        {"rejected !", "FM!;", Resent},
        {"unrecognised", "XY123;", Resent},
        {"leading ;", ";SA3", Resent},
        {"SA non-digit", "SAx;", Polled},
        {"SA zero", "SA0;", Polled},
        {"AN non-digit", "AN;", Polled},
        {"AT bad", "AT2x;", Polled},
        {"VS empty", "VS;", Polled},
        {"VS junk after ;", "VSMAB;CDEFGH",
         [](Snapshot& s) {
             Polled(s);
             // Decoding stops at the semicolon, so the letters behind it are not appended.
             s.version = "AB";
         }},
        {"VS 600 bytes no ;", longVS,
         [](Snapshot& s) {
             Polled(s);
             s.version = "AAAAAAA";
         }},
        {"FM non-digits", "FM1abc;", Polled},
        {"FM above 32 bits", "FM199999999999;", Polled},
        {"ER short page 0 stops at non-hex", "ER00000102zz;",
         [](Snapshot& s) {
             Polled(s);
             // Pairs are stored as they are read: 01 and 02 arrive, zz ends the page, and the
             // other bytes keep their 0xEE.
             s.page0[0] = 1;
             s.page0[1] = 2;
         }},
        {"ER page 0 cut by ;", "ER000001;0203",
         [](Snapshot& s) {
             Polled(s);
             s.page0[0] = 1;
         }},
        {"ER unknown page", "ER0009AABB;", Polled},
        {"ER page 3 not a number", "ER0003" + Hex("abc") + ";", Polled},
        {"binary AB", binary, Polled},
        {"GS empty", "GS;", Polled},
    });
}

TEST_F(DecoderTest, HandshakeAndAntennaAcknowledge) {
    w->StatoCP = 0x03;
    Decode(w, "CP;");
    // The CP reply clears bit 0x01 only and leaves 0x02 set.
    EXPECT_EQ(w->StatoCP, 0x02);
    w->TxRequest = 0x10;
    Decode(w, "AN1;");
    EXPECT_EQ(w->AntennaRx, 1);
    // The AN reply adds 0x20 to the pending 0x10. While either bit is set, ExtIoExtras in the
    // display loop does not switch the receive antenna.
    EXPECT_EQ(w->TxRequest, 0x30);
}

// Power grows with the square of the reading: factor 0.002 and reading 10 give 0.2 W. For 100 W
// forward and 1 W reflected the ratio is 0.1, so the SWR is 1.1 / 0.9 = 1.2222. Reflected power at
// or above forward gives 100, but at 0.2 W forward that needs 0.6 W reflected; 0.4 W still gives
// 0.
TEST_F(DecoderTest, StatusSwr) {
    struct Case {
        const char* name;
        float kf, kr, kd;
        int fwd, refl;
        float swr, tol;
    } const cases[] = {
        {"0.2 W fwd, 0.6 W refl", 0.002f, 0.006f, 0, 10, 10, 100, 0},
        {"0.2 W fwd, 0.4 W refl", 0.002f, 0.004f, 0, 10, 10, 0, 0},
        {"100 W fwd, 1 W refl", 1, 0.01f, 0, 10, 10, 1.2222f, 1e-3f},
        {"refl above fwd", 1, 2, 0, 10, 10, 100, 0},
        {"refl equals fwd", 1, 1, 0, 10, 10, 100, 0},
        {"negative refl stored as 0", 1, 0.001f, -0.5f, 10, 10, 1, 1e-6f},
        {"no power", 1, 1, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        BandCfgRow rows[2]{};
        rows[0] = {1000000, 0, c.kf, c.kr, 1, c.kd, 0, 0, 0, 0, {}, {}, 0};
        // This row only ends the range of the first one; SearchK does not take factors from the
        // last row.
        rows[1].FreqStart = 60000000;
        w->BandCfg = rows;
        w->NumBandCfg = 2;
        StatusFields f;
        f.fwd = c.fwd;
        f.refl = c.refl;
        Decode(w, Status(f));
        EXPECT_NEAR(w->SWR, c.swr, c.tol) << c.name;
        EXPECT_GE(w->PwrRefl, 0.0f) << c.name;
        // The rows live in this loop pass only, so the record must let go of them before they
        // disappear.
        w->BandCfg = nullptr;
        w->NumBandCfg = 0;
    }
}

// The digits arrive low nibble first: "18" is 0x81. Bit 0x80 raises alarm 16, 0x40 alarm 19, 0x20
// alarm 3, and a low nibble other than 0 raises alarm 15 with its own text. A character that is no
// hex digit counts as F, so "x0" reports a fault and not a clear state.
TEST_F(DecoderTest, StatusErrorByte) {
    struct Case {
        const char* err;
        uint8_t value;
        std::vector<int> alarms;
        const char* detail;  // text of alarm 15
    } const cases[] = {
        {"18", 0x81, {16, 15}, "I OUT"}, {"90", 0x09, {15}, "SENS PW"}, {"0F", 0xF0, {16, 19, 3}, "---"},
        {"04", 0x40, {19}, "---"},       {"02", 0x20, {3}, "---"},      {"00", 0x00, {}, "---"},
        {"x0", 0x0F, {15}, "SENS PW"},
    };
    for (const Case& c : cases) {
        TestWorks fresh;
        works* v = fresh.get();
        InitTabErrori(v);
        v->StatoCP = 0;
        v->StatoResetMicro = 0x01;
        v->AntennaRx = 1;
        StatusFields f;
        f.err = c.err;
        Decode(v, Status(f));
        EXPECT_EQ(v->ErroreAmpl, c.value) << c.err;
        std::vector<int> listed(v->ListaErrori, v->ListaErrori + v->NumErrori);
        EXPECT_EQ(listed, c.alarms) << c.err;
        char title[30], text[30];
        GetErroreText(v, 15, title, text);
        EXPECT_STREQ(text, c.detail) << c.err;
    }
}

TEST_F(DecoderTest, StatusFaultThatWentAwayClearsAcknowledgedFlags) {
    // The fixture does not fill the alarm table, and without the kind of alarm 15 the flag checked
    // below would not be set.
    InitTabErrori(w);
    StatusFields f;
    f.err = "10";
    Decode(w, Status(f));
    ASSERT_TRUE(ExistError(w, 15));
    EXPECT_EQ(w->FlagErrori & 0x01, 0x01);
    w->FlagErrori |= 0x02;  // operator acknowledged
    f.err = "00";
    Decode(w, Status(f));
    EXPECT_FALSE(ExistError(w, 15));
    EXPECT_EQ(w->FlagErrori, 0);
}

// The first reading is taken as it is, since there is no older value to mix it with. Later ones
// count for a tenth: nine parts of the old temperature and one of the new.
TEST_F(DecoderTest, StatusTemperaturesAreSmoothed) {
    StatusFields f;
    f.t1 = 2048;
    f.t2 = 1000;
    Decode(w, Status(f));
    EXPECT_NEAR(w->Temperatura1, 24.99f, 0.01f);
    EXPECT_FLOAT_EQ(w->Temperatura2, CalcolaTemp(1000));
    const float old1 = w->Temperatura1;
    f.t1 = 1000;
    Decode(w, Status(f));
    EXPECT_NEAR(w->Temperatura1, (9 * old1 + CalcolaTemp(1000)) / 10, 1e-4f);
}

TEST_F(DecoderTest, StatusBypassAttenuatorCurrentAndPeak) {
    // SetUp leaves bypass at 1 and the attenuator setting at 1; both are cleared so that the
    // values below can come only from the reply.
    w->ByPassAmpl = 0;
    w->Attenuator = 0;
    w->AttenuatorAtt = 0;
    w->EnablePwrPeak = 1;
    StatusFields f;
    f.s1 = 'C';
    f.s2 = '8';
    f.cur = 1234;
    f.peak = 9999;
    Decode(w, Status(f));
    EXPECT_EQ(w->ByPassAmpl, 1);
    EXPECT_EQ(w->Attenuator, 3);
    EXPECT_EQ(w->AttenuatorLbl, 3);
    // The attenuator key's label follows at once (the amplifier reports itself bypassed).
    EXPECT_STREQ(Novamenu[kStateMain].labels[BottomLabel(2)], "  StdBy");
    EXPECT_FLOAT_EQ(w->Corrente, 1234);
    // 9999 is the largest peak four digits can carry, and it ends up as 70.
    EXPECT_FLOAT_EQ(w->PwrPeak, 70);

    // A tune in progress leaves the attenuator alone.
    w->Attenuator = 0;
    w->AttenuatorAtt = 0;
    w->StatoTune = 2;
    Decode(w, Status(f));
    EXPECT_EQ(w->Attenuator, 0);
}

// Without a tune the oldest queued command goes next, or FM when the queue is empty. A tune under
// way sets the next command itself: in state 3 the poll goes out although TS is waiting.
TEST_F(DecoderTest, StatusChoosesNextCommand) {
    struct Case {
        int tune;
        std::vector<int> queued;
        // A tuneAfter of -1 means that the state after the reply is not checked.
        int next, tuneAfter;
    } const cases[] = {
        {0, {}, CMD_FM, 0}, {0, {CMD_TS, CMD_SA}, CMD_TS, 0}, {1, {}, CMD_MT_SET, -1},
        {2, {}, CMD_CP, 1}, {3, {CMD_TS}, CMD_ST, 1},
    };
    for (const Case& c : cases) {
        TestWorks fresh;
        works* v = fresh.get();
        v->StatoTune = uint8_t(c.tune);
        for (int q : c.queued) IncPNTIn_CMDLinear(q, v);
        Decode(v, Status(StatusFields{}));
        EXPECT_EQ(v->link.linearProcessStatus, c.next) << c.tune;
        if (c.tuneAfter >= 0) {
            EXPECT_EQ(v->StatoTune, c.tuneAfter) << c.tune;
        }
        if (c.tune == 0 && !c.queued.empty()) {
            EXPECT_EQ(CmdLinearCount(v), int(c.queued.size()) - 1) << "one command taken";
        }
    }
}

// Each field is read at its own place and ends at the first non-digit, so "12a4" gives 12 and the
// next field is still 9999. Digits missing before the semicolon give 0, but a missing state
// character gives 255 and missing error digits give 0xFF, all fault bits set. The link goes on to
// FM as after a good status reply.
TEST_F(DecoderTest, TruncatedOrJunkStatusIsBounded) {
    struct Case {
        const char* name;
        std::string reply;
        int rawIn, rawFwd;
        uint8_t s1, err;
    } const cases[] = {
        {"bare", "ST;", 0, 0, 255, 0xFF},
        {"cut after in", "ST0012;99999999", 12, 0, 0, 0xFF},
        {"non-digit ends a field", "ST0012a49999", 12, 9999, 0, 0xFF},
        {"600 bytes of junk", "ST00" + std::string(596, '7'), 7777, 7777, 0, 0x77},
        {"binary", std::string("ST\x00\xFF\x80\x01;", 7), 0, 0, 255, 0xFF},
    };
    for (const Case& c : cases) {
        TestWorks fresh;
        works* v = fresh.get();
        Decode(v, c.reply);
        EXPECT_EQ(v->RawIn, c.rawIn) << c.name;
        EXPECT_EQ(v->RawFwd, c.rawFwd) << c.name;
        EXPECT_EQ(v->StatoAmpl1, c.s1) << c.name;
        EXPECT_EQ(v->ErroreAmpl, c.err) << c.name;
        EXPECT_EQ(v->link.linearProcessStatus, CMD_FM) << c.name;
    }
}

// With no calibration rows each selector from 0 to 4 falls back to its own built-in value.
TEST(SearchK, DefaultsWithoutRows) {
    TestWorks tw;
    EXPECT_FLOAT_EQ(SearchK(tw.get(), 0), 5.15657894e-06f);
    EXPECT_FLOAT_EQ(SearchK(tw.get(), 1), 3.32627542e-06f);
    EXPECT_FLOAT_EQ(SearchK(tw.get(), 2), 5.50781033e-06f);
    EXPECT_FLOAT_EQ(SearchK(tw.get(), 3), -0.007f);
    EXPECT_FLOAT_EQ(SearchK(tw.get(), 4), 1.0f);
}

// A row applies from its start frequency up to just below the next row's: 6999999 uses the first
// and 7000000 the second. Below the first row, from the last row's start upwards, and for
// selectors other than 0 to 3 the factor is 1.
TEST(SearchK, RowsByFrequency) {
    TestWorks tw;
    works* w = tw.get();
    BandCfgRow rows[3]{};
    rows[0] = {1800000, 0, 1.1f, 1.2f, 1.3f, 1.4f, 0, 0, 0, 0, {}, {}, 0};
    rows[1] = {7000000, 0, 2.1f, 2.2f, 2.3f, 2.4f, 0, 0, 0, 0, {}, {}, 0};
    rows[2] = {14000000, 0, 3.1f, 3.2f, 3.3f, 3.4f, 0, 0, 0, 0, {}, {}, 0};
    w->BandCfg = rows;
    w->NumBandCfg = 3;
    struct Case {
        int freq, which;
        float k;
    } const cases[] = {
        {1000000, 0, 1.0f},  {1800000, 0, 1.1f},  {3500000, 3, 1.4f},  {6999999, 2, 1.3f}, {7000000, 1, 2.2f},
        {13999999, 0, 2.1f}, {14000000, 0, 1.0f}, {28000000, 1, 1.0f}, {7100000, 4, 1.0f}, {7100000, -1, 1.0f},
    };
    for (const Case& c : cases) {
        w->Frequenza = c.freq;
        EXPECT_FLOAT_EQ(SearchK(w, c.which), c.k) << c.freq << " " << c.which;
    }
}
}  // namespace
