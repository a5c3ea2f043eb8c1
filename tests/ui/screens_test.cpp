/*
 * Drives the menu labels, the alarm boxes, the button bar and the choice of work image through one
 * record, and checks the outcome as label text or as pixels of an 800 x 480 back buffer. Each case
 * sets fields of the record, calls a label writer or a painter such as LoadButtons or DrawError,
 * then reads Novamenu or probes the picture. Painters draw over what the buffer already holds, so
 * a picture check that draws again clears first. Novamenu lies outside the record, and the
 * fixture's InitMenuNova fills it before each test body. The last test runs label writers and
 * painter on two threads.
 */
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "display/draw_lock.h"
#include "ui/plot.h"
#include "ui/screen_fixture.h"

namespace {
constexpr Rgb kErrorFill{255, 30, 0};
constexpr Rgb kWarningFill{250, 150, 0};
constexpr Rgb kFace{40, 40, 40};

// One pixel inside each alarm box, clear of its texts, left to right.
constexpr int kBoxProbeX[6] = {127, 260, 393, 526, 659, 792};
// The probe row sits just below the box top at 370 and above the title drawn at y 390, so it meets
// plain fill. The columns step by 133: the first box is probed at 127, the sixth at 127 + 5 * 133
// = 792, inside the right frame line at 795.
constexpr int kBoxProbeY = 372;

const SerParams kNoTrx{};
}  // namespace

// The fixture has already built the menus once; the second InitMenuNova call rebuilds the labels
// from the values set here. Antennas are stored from 0 and shown from 1, so AntennaIdx 1 reads "2"
// and SaveAnt 2 reads "3", while banks are shown as stored.
TEST_F(ScreenTest, StartUpLabels) {
    w->NumBanco = 2;
    w->Attenuator = 3;
    w->AntennaIdx = 1;
    w->SaveBank = 1;
    w->SaveAnt = 2;
    w->TabErrori[4].text[0] = 'X';  // set by the link before the menus exist
    InitMenuNova(w.get());
    EXPECT_EQ(w->TabErrori[4].text[0], 'X');

    EXPECT_STREQ(Label(kStateMain, BottomLabel(1)), "BANK 2");
    EXPECT_STREQ(Label(kStateMain, BottomLabel(2)), "5dB");
    EXPECT_STREQ(Label(kStateMain, BottomLabel(3)), "2");
    EXPECT_STREQ(Label(kStateMain, TopLabel(6)), "   VIEW ");
    EXPECT_STREQ(Label(kStateMain, BottomLabel(6)), " 1 ");
    EXPECT_STREQ(Label(kStateSaveTune, BottomLabel(2)), "   1");
    EXPECT_STREQ(Label(kStateSaveTune, BottomLabel(3)), "     3");
    EXPECT_STREQ(Label(kStateTune, BottomLabel(2)), "   Off");
    EXPECT_STREQ(Label(kStateTune, TopLabel(6)), "MANUAL");
    EXPECT_STREQ(Label(kStateManualTune, TopLabel(6)), "STARTTX");
    EXPECT_STREQ(Label(kStateLinkFailed, TopLabel(5)), " Retry");
    EXPECT_STREQ(Label(kStateFilterFiles, BottomLabel(4)), "Search");
    EXPECT_STREQ(Label(kStateFilterConfirm, TopLabel(6)), "  YES");
    EXPECT_STREQ(Label(kStateEdit, TopLabel(4)), "      - ");
    // Bit n of the mask belongs to key n + 1: 0x21 sets bits 0 and 5, the same keys 1 and 6 on
    // which ButtonBarGeometry finds the orange long-press marks.
    EXPECT_EQ(Novamenu[kStateMain].mask, 0x21);
    EXPECT_EQ(Novamenu[kStateManualTune].mask, 0x01);
    EXPECT_EQ(Novamenu[kStateMenu].mask, 0);
    EXPECT_STREQ(Label(16, TopLabel(1)), "");
}

// All cases share one record, so a run sets the field its label is made from instead of counting
// on the previous case. The loop uses each run twice: first in a foreign state, where the label
// must keep its text, then in the writer's own state.
TEST_F(ScreenTest, LabelWritersActOnlyInTheirState) {
    struct Case {
        const char* name;
        int state, label;
        std::function<void(works*)> run;
        const char* expected;
    };
    const Case cases[] = {
        {"bank", kStateMain, BottomLabel(1),
         [](works* r) {
             r->NumBanco = 4;
             SetModeWorkLabel(r);
         },
         "BANK4"},
        {"att", kStateMain, BottomLabel(2),
         [](works* r) {
             r->ByPassAmpl = 0;
             r->Attenuator = 2;
             SetAttenuatorLabel(r);
         },
         "  3dB"},
        {"standby", kStateMain, BottomLabel(2),
         [](works* r) {
             r->ByPassAmpl = 1;
             r->Attenuator = 2;
             SetAttenuatorLabel(r);
         },
         "  StdBy"},
        {"atu bypass", kStateTune, BottomLabel(4),
         [](works* r) {
             r->ByPassATU = 1;
             LabelByPassATU(r);
         },
         "   ByP"},
        {"atu on", kStateTune, BottomLabel(4),
         [](works* r) {
             r->ByPassATU = 0;
             LabelByPassATU(r);
         },
         "   On"},
        {"bypass text", kStateTune, BottomLabel(4), [](works* r) { LabelByPassNova(r, "Off"); }, "Off"},
        {"save bank", kStateSaveTune, BottomLabel(2),
         [](works* r) {
             r->SaveBank = 2;
             LabelSAVEATU(r);
         },
         "   2"},
        {"save ant", kStateSaveTune, BottomLabel(3),
         [](works* r) {
             r->SaveAnt = 0;
             LabelSAVEATU(r);
         },
         "     1"},
        {"copy from", kStateCopyBank, BottomLabel(2),
         [](works* r) {
             r->CopyFrom = 1;
             LblCOPY(r);
         },
         "    1"},
        {"copy to", kStateCopyBank, BottomLabel(3),
         [](works* r) {
             r->CopyTo = 2;
             LblCOPY(r);
         },
         "    2"},
        {"reset one", kStateResetBank, BottomLabel(2),
         [](works* r) {
             r->ResetBank = 1;
             LblRESET(r);
         },
         "    1"},
        {"reset all", kStateResetBank, BottomLabel(2),
         [](works* r) {
             r->ResetBank = r->MAXbank.load();
             LblRESET(r);
         },
         "  ALL"},
        {"interface", kStateMemoryTable, BottomLabel(2),
         [](works* r) {
             r->ModeWorkIdx = 2;
             LblMenuAntenna(r);
         },
         " FT-817"},
        {"inductor", kStateManualTune, BottomLabel(3),
         [](works* r) {
             r->ValL = 511;
             ImpostaLblManuale(r);
         },
         "     511"},
        {"capacitor", kStateManualTune, BottomLabel(5),
         [](works* r) {
             r->ValC = 7;
             ImpostaLblManuale(r);
         },
         "     7"},
        {"network CL", kStateManualTune, BottomLabel(1),
         [](works* r) {
             r->TuneVal = 1u << 23;
             ImpostaLblManuale(r);
         },
         "CL"},
        {"network LC", kStateManualTune, BottomLabel(1),
         [](works* r) {
             r->TuneVal = 1u << 18;
             ImpostaLblManuale(r);
         },
         "LC"},
        {"network bypass", kStateManualTune, BottomLabel(1),
         [](works* r) {
             // Bit 16 takes precedence: bit 23 alone reads CL in an earlier case, but together
             // with bit 16 the label reads ByP.
             r->TuneVal = (1u << 16) | (1u << 23);
             ImpostaLblManuale(r);
         },
         "ByP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetNovamenuLabel(w.get(), c.state, c.label, "keep");
        w->MenuState = c.state == kStateMain ? kStateTune : kStateMain;
        c.run(w.get());
        EXPECT_STREQ(Label(c.state, c.label), "keep") << "written outside its state";
        w->MenuState = c.state;
        c.run(w.get());
        EXPECT_STREQ(Label(c.state, c.label), c.expected);
    }
}

TEST_F(ScreenTest, InterfaceNameOnlyForKnownModes) {
    char name[8] = "x";
    EXPECT_STREQ(GetLblInterface(1, name, sizeof name), "KRTVYN");
    EXPECT_STREQ(GetLblInterface(3, name, sizeof name), "KRTVYN");
    EXPECT_STREQ(GetLblInterface(-1, name, sizeof name), "KRTVYN");
    SetNovamenuLabel(w.get(), kStateMemoryTable, BottomLabel(2), "keep");
    w->MenuState = kStateMemoryTable;
    w->ModeWorkIdx = -1;
    LblMenuAntenna(w.get());
    EXPECT_STREQ(Label(kStateMemoryTable, BottomLabel(2)), "keep");
}

// TuneFine picks which of two labels LoadButtons updates from StatoTune: 0 the one on key 3, 1 the
// one on key 2. The other label is not touched, so the text put on key 2 must survive both passes
// with TuneFine 0.
TEST_F(ScreenTest, TuneLabelFollowsTheRunningKind) {
    w->MenuState = kStateTune;
    SetNovamenuLabel(w.get(), kStateTune, BottomLabel(2), "    On");
    w->TuneFine = 0;
    w->StatoTune = 1;
    LoadButtons(w.get(), kNoTrx);
    EXPECT_STREQ(Label(kStateTune, BottomLabel(3)), "    On");
    w->StatoTune = 0;
    LoadButtons(w.get(), kNoTrx);
    EXPECT_STREQ(Label(kStateTune, BottomLabel(3)), "   Off");
    EXPECT_STREQ(Label(kStateTune, BottomLabel(2)), "    On") << "the fine tune's label keeps its text";

    w->TuneFine = 1;
    w->StatoTune = 1;
    LoadButtons(w.get(), kNoTrx);
    EXPECT_STREQ(Label(kStateTune, BottomLabel(2)), "    On");
    EXPECT_STREQ(Label(kStateTune, BottomLabel(3)), "   Off");
}

TEST_F(ScreenTest, MainLabelsRefreshEveryFrame) {
    w->AntennaIdx = 2;
    w->ViewType = 4;
    w->NumBanco = 1;
    LoadButtons(w.get(), kNoTrx);
    EXPECT_STREQ(Label(kStateMain, BottomLabel(3)), "     3");
    EXPECT_STREQ(Label(kStateMain, BottomLabel(6)), "    4");
    EXPECT_STREQ(Label(kStateMain, BottomLabel(1)), "BANK1");
    EXPECT_STREQ(Label(kStateMain, BottomLabel(2)), "  StdBy");  // ByPassAmpl starts at 1
}

// Codes 2, 22, 23 and 24 do not count as errors for VerifyError; one other code in the list is
// enough, as in {23, 4}. Code 0 is a real alarm, not a mark for an empty list.
TEST_F(ScreenTest, VerifyErrorIgnoresTemperatureAlarms) {
    struct Case {
        std::initializer_list<int> codes;
        bool expected;
    };
    const Case cases[] = {{{}, false},     {{23, 24}, false}, {{2, 22, 23, 24}, false},
                          {{23, 4}, true}, {{15}, true},      {{0}, true}};
    for (const Case& c : cases) {
        VerifyWarningTemporaneiDopoResetBias(w.get());
        Raise(c.codes);
        EXPECT_EQ(VerifyError(w.get()), c.expected) << "first code " << (c.codes.size() ? *c.codes.begin() : -1);
    }
}

TEST_F(ScreenTest, OneAlarmFillsOnlyTheRightmostBox) {
    Raise({15});
    DrawError(w.get());
    EXPECT_EQ(Pixel(kBoxProbeX[5], kBoxProbeY), kErrorFill);
    for (int i = 0; i < 5; i++) EXPECT_EQ(Pixel(kBoxProbeX[i], kBoxProbeY), kBg) << "box " << i;
    EXPECT_EQ(Pixel(665, 390), kWhite);  // frame
    EXPECT_EQ(Pixel(795, 415), kWhite);
    EXPECT_EQ(Pixel(700, 416), kBg);

    Clear();
    // The alarm is still in the list here; only the overlay flag has changed, so the missing box
    // comes from the view flags and not from an empty list.
    w->ViewFlags = kViewMemoryTable;
    DrawError(w.get());
    EXPECT_EQ(Pixel(kBoxProbeX[5], kBoxProbeY), kBg) << "no boxes over an overlay page";
}

// No alarm text reaches past its box, the port name of the longest setting included.
TEST_F(ScreenTest, EveryAlarmTextStaysInsideItsBox) {
    SetErroreText(w.get(), 25, "/dev/QUEXSER");
    // The four regions cover the whole screen except x 665..795 and y 370..415, the rightmost box
    // with its frame. Each round deletes its alarm again, because a second one would take the next
    // box to the left and count as ink outside.
    const ScreenRegion outside[] = {{0, 0, 665, kH}, {796, 0, kW, kH}, {665, 0, 796, 370}, {665, 416, 796, kH}};
    std::vector<int> codes;
    for (int c = 0; c < kNumAlarms; c++)
        if (c != 25) codes.push_back(c);
    codes.push_back(25);  // last: it is never removed
    for (int code : codes) {
        Raise({code});
        Clear();
        DrawError(w.get());
        for (const ScreenRegion& r : outside) EXPECT_EQ(Ink(r), 0) << "alarm " << code << " x " << r.x0;
        EXPECT_GT(Ink({668, 372, 793, 414}), 0) << "alarm " << code << ": the box is drawn";
        DeleteErrore(w.get(), code);
    }
}

// With seven alarms and six boxes the oldest, code 1 at position 0, falls off, and the newest
// stands at the far left.
TEST_F(ScreenTest, SevenAlarmsShowTheSixNewest) {
    // Kinds by list position 0..6: error, warning, error, error, warning, warning, error.
    Raise({1, 4, 3, 15, 5, 12, 2});
    ASSERT_EQ(w->NumErrori, 7);
    DrawError(w.get());
    // Left to right the boxes show positions 6, 5, 4, 3, 2, 1.
    const Rgb expected[6] = {kErrorFill, kWarningFill, kWarningFill, kErrorFill, kErrorFill, kWarningFill};
    for (int i = 0; i < 6; i++) EXPECT_EQ(Pixel(kBoxProbeX[i], kBoxProbeY), expected[i]) << "box " << i;

    // The leftmost box carries the title of the newest alarm, code 2.
    char title[32] = "";
    GetErroreText(w.get(), 2, title, nullptr);
    // The drawn picture is copied before Clear, because the expected title is painted into the
    // same back buffer. The comparison covers x 6..129 and y 371..394, the inside of the first box
    // around the title, leaving out the frame and the lower part.
    const std::vector<uint8_t> drawn = Snapshot();
    Clear();
    FillRows(w.get(), 370, 414, 5, 130, kErrorFill);
    PutText(w.get(), kFont18, 9, 390, title, kSoftWhite);
    EXPECT_TRUE(SameRegion(drawn, {6, 371, 130, 395}));
}

TEST_F(ScreenTest, ErrorKeyReplacesViewOnlyForNonTemperatureAlarms) {
    const ScreenRegion key6{666, 421, 799, 478};
    LoadButtons(w.get(), kNoTrx);
    const std::vector<uint8_t> view = Snapshot();

    Clear();
    Raise({23, 24});
    LoadButtons(w.get(), kNoTrx);
    EXPECT_TRUE(SameRegion(view, key6)) << "temperature warnings keep VIEW";
    EXPECT_EQ(Pixel(kBoxProbeX[5], kBoxProbeY), kWarningFill);
    EXPECT_EQ(Pixel(kBoxProbeX[4], kBoxProbeY), kWarningFill);

    Clear();
    Raise({4});
    LoadButtons(w.get(), kNoTrx);
    const std::vector<uint8_t> error = Snapshot();
    EXPECT_FALSE(SameRegion(view, key6));
    // What key 6 must show: its face with "RESET" / " Error ".
    memcpy(back.data(), view.data(), back.size());
    // The earlier view picture supplies the surroundings; the fill then wipes key 6 so that no
    // pixel of the VIEW text is left under RESET.
    FillRows(w.get(), 421, 477, 666, 799, kFace);
    PutText(w.get(), kFontBold24, 690, 445, "RESET", kOrange);
    PutText(w.get(), kFont22, 695, 472, " Error ", kOrange);
    EXPECT_TRUE(SameRegion(error, key6));
}

// Keys repeat every 133 pixels: key 1 ends with its frame line at x 130, followed by a gap, and
// key 6 starts at 5 * 133 = 665. The bar begins at row 420, so row 419 is still background.
TEST_F(ScreenTest, ButtonBarGeometry) {
    LoadButtons(w.get(), kNoTrx);
    EXPECT_EQ(Pixel(0, 479), kFace);
    EXPECT_EQ(Pixel(131, 450), kBg);  // gap between buttons 1 and 2
    EXPECT_EQ(Pixel(130, 450), (Rgb{120, 120, 120}));
    EXPECT_EQ(Pixel(50, 420), (Rgb{120, 120, 120}));
    EXPECT_EQ(Pixel(0, 420), kFace);
    EXPECT_EQ(Pixel(2, 478), kOrange);    // MEM long press
    EXPECT_EQ(Pixel(700, 479), kOrange);  // VIEW long press
    EXPECT_EQ(Pixel(300, 479), kFace);
    EXPECT_EQ(Pixel(419, 419), kBg);
}

TEST_F(ScreenTest, EditBlanksTheCursorKeysUnlessTheRowIsAnAddress) {
    const ScreenRegion keys23{134, 421, 396, 478};
    w->MenuState = kStateEdit;
    w->MenuRow = 0;
    LoadButtons(w.get(), kNoTrx);
    EXPECT_EQ(Ink(keys23), 0);
    Clear();
    w->MenuRow = kRowIP;
    LoadButtons(w.get(), kNoTrx);
    EXPECT_GT(Ink(keys23), 0) << "the < and > keys move the octet cursor";
}

TEST_F(ScreenTest, LockedRowBlanksEnter) {
    const ScreenRegion key6{666, 421, 799, 478};
    w->MenuState = kStateMenu;
    LoadButtons(w.get(), kNoTrx);
    const std::vector<uint8_t> enter = Snapshot();
    menuPar[0].sub[0].locked = 1;
    Clear();
    LoadButtons(w.get(), kNoTrx);
    // menuPar lies outside the fixture's record, so the lock is taken off right after drawing;
    // left set, it could blank the key in a later test.
    menuPar[0].sub[0].locked = 0;
    EXPECT_GT(Ink({666, 421, 799, 478}, enter), 0);
    EXPECT_EQ(Ink(key6), 0);
}

// Bit 0 of StatoAmpl2 calls for the badge: 0x01 and 0x03 show it, 0x02 does not. Views 4 and 5 and
// the two overlay flags tried here suppress it even with the bit set.
TEST_F(ScreenTest, TransmitBadgeOnlyOnMeterViewsWithoutOverlay) {
    struct Case {
        int view;
        uint8_t flags, stato2;
        bool badge;
    };
    const Case cases[] = {{1, 0, 0x01, true},
                          {3, 0, 0x03, true},
                          {4, 0, 0x01, false},
                          {5, 0, 0x01, false},
                          {1, kViewStatus, 0x01, false},
                          {2, kViewFilters, 0x01, false},
                          {2, 0, 0x02, false}};
    for (const Case& c : cases) {
        Clear();
        w->ViewType = c.view;
        w->ViewFlags = c.flags;
        w->StatoAmpl2 = c.stato2;
        ViewStatusTX(w.get());
        EXPECT_EQ(Pixel(377, 177), c.badge ? (Rgb{250, 0, 0}) : kBg) << "view " << c.view << " flags " << int(c.flags);
        EXPECT_EQ(Pixel(377, 210), kBg);
    }
}

TEST_F(ScreenTest, WorkImagePerViewAndModel) {
    struct Case {
        int view;
        uint8_t model;
        const char* image;
        int divisions, span, points;
    };
    // View 5 halves everything: 16 / 2 = 8 divisions, 160000 / 2 = 80000 span, 854 / 2 = 427
    // points. Views 4 and 6 after it expect the full values again, so SetWorkImg has to restore
    // the span and not merely leave what it finds.
    const Case cases[] = {
        {1, '0', "img1", 16, 160000, 854},  {3, '0', "img1", 16, 160000, 854},  {2, 0xFF, "img3", 16, 160000, 854},
        {1, '1', "img1b", 16, 160000, 854}, {3, '1', "img1b", 16, 160000, 854}, {2, '1', "img3b", 16, 160000, 854},
        {5, '1', "m5a", 8, 80000, 427},     {4, '0', "m5a", 16, 160000, 854},   {6, '0', "m5a", 16, 160000, 854},
    };
    w->SpanPlot = 160000;
    for (const Case& c : cases) {
        w->ViewType = c.view;
        w->eeModel = c.model;
        SetWorkImg(w.get());
        EXPECT_STREQ(w->ImgName, c.image) << "view " << c.view;
        EXPECT_EQ(w->plot.divX, c.divisions) << "view " << c.view;
        EXPECT_EQ(w->SpanPlot, c.span);
        EXPECT_EQ(w->plot.xRangeEnd, c.points);
    }
}

// SetWorkImg does more than pick a picture: it also writes the setup. EnableSerial holds a
// character, and its '1' survives with ModeWorkIdx 1 but turns into '0' with ModeWorkIdx 0.
TEST_F(ScreenTest, WorkImageSwitchesTheExtIoLinkOffOutsideItsInterface) {
    w->setup->EnableSerial = '1';
    w->ModeWorkIdx = 1;
    SetWorkImg(w.get());
    EXPECT_EQ(w->setup->EnableSerial, '1');
    w->ModeWorkIdx = 0;
    SetWorkImg(w.get());
    EXPECT_EQ(w->setup->EnableSerial, '0');
}

TEST_F(ScreenTest, EscFromStatusOnlyWhenTheStatusPageIsOpen) {
    w->ViewFlags = kViewMemoryTable;
    EXPECT_FALSE(EscFromStatus(w.get()));
    EXPECT_EQ(w->ViewFlags, kViewMemoryTable);
    w->ViewFlags = kViewStatus | kViewMemoryTable;
    snprintf(w->ImgName, sizeof w->ImgName, "status");
    EXPECT_TRUE(EscFromStatus(w.get()));
    EXPECT_EQ(w->ViewFlags, kViewMemoryTable);
    EXPECT_STREQ(w->ImgName, "img1");
}

// Label writers on another thread against the display pass; run under the thread sanitizer.
TEST_F(ScreenTest, LabelWritersAndThePainterDoNotRace) {
    // The test takes no lock around the writers, so the locking has to happen inside them; the
    // painter holds DrawLock for the whole of Clear plus LoadButtons. The flag is atomic because
    // both threads use it.
    std::atomic<bool> done{false};
    std::thread keys([&] {
        for (int i = 0; i < 400; i++) {
            w->NumBanco = i % 3;
            SetModeWorkLabel(w.get());
            SetAttenuatorLabel(w.get());
            SetNovamenuLabel(w.get(), kStateManualTune, TopLabel(6), i % 2 ? "StopTX" : "StartTX");
            if (i % 100 == 0) SetWorkImg(w.get());
            std::this_thread::yield();
        }
        done = true;
    });
    int passes = 0;
    // At least three passes run even if the writer thread finishes before the first one.
    while (!done || passes < 3) {
        {
            DrawLock pass(w.get());
            Clear();
            LoadButtons(w.get(), kNoTrx);
            passes++;
        }
        // Like the display loop, rest between passes outside the lock; the
        // lock is not fair, so a painter that never rests starves the writers.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Joined before the label is read without the lock. The last bank text may come from either
    // thread, so the check looks at its first four letters only.
    keys.join();
    EXPECT_EQ(strncmp(Label(kStateMain, BottomLabel(1)), "BANK", 4), 0);
}
