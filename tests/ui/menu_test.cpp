/*
 * Checks what the settings list, the operating screen's boxes and notices and the status page show
 * for given values in the shared state w. Most tests set fields of w, draw the expected text with
 * Reference or PutText, clear the screen, run DrawParameters or ViewStatusInfo and compare a
 * region of pixels. The reference has to be saved before the clear, as both pictures use the same
 * screen. Value texts are checked without drawing, through LoadParameterMenu. The last part runs
 * whole display passes with a real link thread, where the switch EnableSerial, the thread handle
 * and the alarm list must stay in step.
 */
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "config/bank_select.h"
#include "config/setup.h"
#include "core/threads.h"
#include "support/process.h"
#include "support/screen_text.h"
#include "trx/ser_params.h"
#include "ui/screen_fixture.h"
#include "ui/timer.h"

namespace {
// Returns what LoadParameterMenu leaves in a buffer that first holds `start`. If `start` comes
// back, the row wrote nothing; an empty result means that it wrote an empty text.
std::string Value(works* w, int row, int sub = 0, const char* start = "") {
    char buf[kMenuValueLen];
    snprintf(buf, sizeof buf, "%s", start);
    LoadParameterMenu(w, buf, sizeof buf, row, sub);
    return buf;
}

// Stores the four octets one by one because the array is of atomics, which cannot be assigned as a
// whole.
void SetOctets(std::atomic<uint8_t>* v, int a, int b, int c, int d) {
    v[0] = uint8_t(a);
    v[1] = uint8_t(b);
    v[2] = uint8_t(c);
    v[3] = uint8_t(d);
}

// Replaces the band table under its lock, with the count written last. Rows beyond the new count
// keep their old content, and the list is not checked against the size of the table.
void SetBands(works* w, std::initializer_list<AntennaBand> rows) {
    std::lock_guard<std::recursive_mutex> lock(w->tableMut);
    int i = 0;
    for (const AntennaBand& r : rows) w->tabAntenna[i++] = r;
    w->NumTabAntenna = i;
}
}  // namespace

// Fixes the layout that the row numbers in the other tests depend on: 31 rows to select, 0 to 30,
// and a further stored row.
TEST_F(ScreenTest, SettingsRows) {
    EXPECT_EQ(w->MenuCount, 31);
    EXPECT_EQ(menuPar[0].id, 1);
    EXPECT_STREQ(menuPar[0].group, "MEMORY BANKS");
    EXPECT_STREQ(menuPar[0].sub[0].text, "Max Banks Number");
    EXPECT_STREQ(menuPar[28].sub[0].text, "Software Update (UI)");
    EXPECT_STREQ(menuPar[30].group, "SERVICE");
    // Index 31 lies beyond the 31 rows of the list, yet it is filled in and has its own value
    // text, checked in ValueTexts.
    EXPECT_EQ(menuPar[31].id, 95);
    EXPECT_STREQ(menuPar[31].sub[0].text, "Load File");
    // Runs to the size of the store and not to MenuCount, so the rows past the list are covered
    // too.
    for (int r = 0; r < kMenuStore; r++) {
        EXPECT_EQ(menuPar[r].count, 1) << r;
        EXPECT_EQ(menuPar[r].sub[0].locked, 0) << r;
        // The flag must be 1 exactly for the rows from kRowIP to kRowDNS, the ones edited as four
        // octets.
        EXPECT_EQ(menuPar[r].sub[0].address, r >= kRowIP && r <= kRowDNS ? 1 : 0) << r;
    }
}

// One value per row of the list, with the limits where a text changes: TUNEenabled 127 reads "Yes"
// and 128 reads "No", and AutoTuneMode 2 reads "OFF" while 3 reads "ON".
TEST_F(ScreenTest, ValueTexts) {
    struct Case {
        int row;
        std::function<void(works*)> set;
        const char* expected;
    };
    // The rows share one w and nothing is reset between them, so each sets the fields its own text
    // depends on.
    const Case cases[] = {
        {0, [](works*) {}, "3"},
        {1, [](works* r) { r->FilterPageSw = 1; }, "ON"},
        {2, [](works* r) { r->RemoteOn = 1; }, "Remote"},
        {2, [](works* r) { r->RemoteOn = 0; }, "Local"},
        {3, [](works* r) { r->TIME_LONG_PRESS = 0.5; }, "0.5sec"},
        {4, [](works* r) { r->SaveScreenIdx = 2; }, "20min"},
        {4, [](works* r) { r->SaveScreenIdx = 7; }, ""},
        {5, [](works* r) { r->EnablePwrPeak = 0; }, "OFF"},
        {6, [](works* r) { r->TimerPeakSec = 3000; }, "3000ms"},
        {7, [](works* r) { r->AutoTuneMode = 2; }, "OFF"},
        {7, [](works* r) { r->AutoTuneMode = 3; }, "ON"},
        {8, [](works* r) { r->AttenuatorTune = 3; }, "5dB"},
        {9, [](works* r) { r->SWRescAutoTune = 1.5f; }, "1.50"},
        {10, [](works* r) { r->AutoTuneMaxCicli = 4; }, "5sec"},
        {11, [](works* r) { r->TUNEenabled = 128; }, "No"},
        {11, [](works* r) { r->TUNEenabled = 255; }, "No"},
        {11, [](works* r) { r->TUNEenabled = 127; }, "Yes"},
        {12, [](works* r) { r->PowerUnits = 1; }, "dBm"},
        {12, [](works* r) { r->PowerUnits = 0; }, "Watt"},
        {13, [](works* r) { r->TempMode = 1; }, "Fahrenheit"},
        {14, [](works* r) { r->RefLevelPlot = -30; }, "-30dBm"},
        {15, [](works*) {}, "10"},
        {16, [](works* r) { r->PointDivPlot = 5; }, "5"},
        {17, [](works* r) { r->OffsetPlot = -2.5; }, "-2.50dBm"},
        {18, [](works* r) { SetOctets(r->IP_v, 192, 168, 1, 10); }, "192.168.1.10"},
        {21, [](works* r) { SetOctets(r->DNS_v, 8, 8, 4, 4); }, "8.8.4.4"},
        {22,
         [](works* r) {
             // Fahrenheit is chosen on purpose: the temperature limit must still read 70.00°C.
             r->TempMode = 1;
             r->MaxTemperature = 70.0f;
         },
         "70.00°C"},
        {23, [](works* r) { r->MaxTemperature2 = 80.5f; }, "80.50°C"},
        {24, [](works* r) { r->FANmode = 1; }, "SSB"},
        {24, [](works* r) { r->FANmode = 2; }, "DIG"},
        {25, [](works*) {}, "10ms"},
        {26, [](works* r) { r->FactoryArm = 0; }, "No Default"},
        {26, [](works* r) { r->FactoryArm = 1; }, "Set Default"},
        {27, [](works* r) { r->StatoService = 0x02; }, "ON"},
        {28, [](works* r) { r->StatoService = 0x02; }, "OFF"},
        {28, [](works* r) { r->StatoService = 0x08; }, "ON"},
        {29, [](works* r) { r->StatoService = 0x01; }, "ON"},
        {30, [](works* r) { r->PowerOffSw = 1; }, "ON"},
        {31, [](works* r) { r->FileLoadSw = 0; }, "OFF"},
    };
    for (const Case& c : cases) {
        c.set(w.get());
        // The buffer starts as "stale", so a row that writes nothing fails, also the one with
        // screen saver index 7, which must give an empty text.
        EXPECT_EQ(Value(w.get(), c.row, 0, "stale"), c.expected) << "row " << c.row;
    }
}

TEST_F(ScreenTest, ValueTextEdges) {
    // Some rows format only their first sub-item; rows outside the store write nothing.
    for (int row : {2, 4, 5, 12, 13, 26, 27, 28, 29}) EXPECT_EQ(Value(w.get(), row, 1, "keep"), "keep") << row;
    // Row 0 is not among those above: it formats its value for the second sub-item as well.
    EXPECT_EQ(Value(w.get(), 0, 1, "keep"), "3");
    // 32 and -1 are outside the store on either side and must leave the buffer as it was.
    EXPECT_EQ(Value(w.get(), 32, 0, "keep"), "keep");
    EXPECT_EQ(Value(w.get(), -1, 0, "keep"), "keep");

    // The address rows point the octet editor's view at their own octets and cursor.
    w->CntGateway = 1;
    SetOctets(w->Gateway_v, 10, 0, 0, 254);
    EXPECT_EQ(Value(w.get(), kRowGateway), "10.0.0.254");
    // Formatting an address row has a side effect: it leaves LAN_vect and LAN_idx set to that
    // row's octets and cursor, so the editor works on the row formatted last.
    EXPECT_EQ(w->LAN_vect.load(), w->Gateway_v);
    EXPECT_EQ(w->LAN_idx, 1);

    char small[5];
    SetOctets(w->IP_v, 192, 168, 1, 10);
    LoadParameterMenu(w.get(), small, sizeof small, kRowIP, 0);
    EXPECT_STREQ(small, "192.");
}

TEST_F(ScreenTest, ListWrapsAroundTheFirstRow) {
    // Neighbour lines sit on the plain band above and below the stripe; the
    // line of a row looks the same whichever neighbour slot it is drawn in.
    const int upper = 305, lower = 360;
    // Draws the list with the given row selected and returns a copy of the screen; the screen
    // itself keeps the picture, which the comparisons below rely on.
    const auto list = [&](int selected) {
        Clear();
        w->MenuState = kStateMenu;
        w->MenuRow = selected;
        DrawParameters(w.get());
        return Snapshot();
    };
    // With row 29 selected, row 30 is the lower neighbour; with row 2 selected, row 1 is the upper
    // one. Both pictures come from places where nothing wraps.
    const std::vector<uint8_t> at29 = list(29), at2 = list(2);
    list(0);
    // The saved picture is read 55 rows further down (360 - 305), since row 30 was drawn in the
    // lower slot there and is now expected in the upper one.
    EXPECT_TRUE(SameRegion(at29, {0, upper - 18, kW, upper + 5}, 0, lower - upper)) << "row 30 above row 0";
    EXPECT_TRUE(SameRegion(at2, {0, lower - 18, kW, lower + 5}, 0, upper - lower)) << "row 1 below row 0";
    // Guards the checks above: if the neighbour lines were blank or all alike, they would match
    // everywhere, and this one would fail.
    EXPECT_FALSE(SameRegion(at2, {0, upper - 18, kW, upper + 5}));

    list(30);
    // Row 0 is the upper neighbour here, and is then looked for below row 30, the other end of the
    // wrap.
    const std::vector<uint8_t> at1 = list(1);
    list(30);
    EXPECT_TRUE(SameRegion(at1, {0, lower - 18, kW, lower + 5}, 0, upper - lower)) << "row 0 below row 30";
}

TEST_F(ScreenTest, ListBandAndStripe) {
    w->MenuState = kStateEdit;
    DrawParameters(w.get());
    EXPECT_EQ(Pixel(1, 285), (Rgb{40, 40, 40}));
    EXPECT_EQ(Pixel(798, 312), (Rgb{80, 80, 80}));
    // Column 0 and row 365 lie just outside the band and must keep the background.
    EXPECT_EQ(Pixel(0, 300), kBg);
    EXPECT_EQ(Pixel(400, 365), kBg);
    Clear();
    // With the status page open the same band sits 50 rows lower: 285 becomes 335 and 312 becomes
    // 362, and the old place at 300 is background again.
    w->ViewFlags = kViewStatus;
    DrawParameters(w.get());
    EXPECT_EQ(Pixel(1, 335), (Rgb{40, 40, 40}));
    EXPECT_EQ(Pixel(798, 362), (Rgb{80, 80, 80}));
    EXPECT_EQ(Pixel(400, 300), kBg);
}

TEST_F(ScreenTest, EditedAddressHighlightsTheOctetUnderTheCursor) {
    w->MenuState = kStateEdit;
    w->MenuRow = kRowIP;
    SetOctets(w->IP_v, 192, 168, 1, 10);
    // The cursor counts octets from 0, so 2 is the "1" in 192.168.1.10.
    w->CntIP = 2;
    DrawParameters(w.get());
    const std::vector<uint8_t> drawn = Snapshot();
    Clear();
    // The stripe is painted first so that the expected text lies on the same grey as the drawn
    // one.
    FillRows(w.get(), 311, 339, 1, 799, Rgb{80, 80, 80});
    // The expected line is built from right to left: each call returns the left edge of its text,
    // where the next piece has to end.
    const int xs = PutTextRight(w.get(), kFontOblique24, 790, 335, ".10", kOrange);
    const int xo = PutTextRight(w.get(), kFontOblique24, xs, 335, "1", kSoftWhite);
    PutTextRight(w.get(), kFontOblique24, xo, 335, "192.168.", kOrange);
    EXPECT_TRUE(SameRegion(drawn, {560, 311, 799, 340}));
}

// Covers how three fields choose the message: a result other than 0 turns "in progress" into an
// error, and service bit 0x02 counts as an update in progress whatever UpdateState says.
TEST_F(ScreenTest, UpdateMessages) {
    struct Case {
        uint8_t state, result, service;
        const char* text;
    };
    const Case cases[] = {
        {1, 0, 0, "Update UI in progress: Wait for reset (max 5 min)"},    {1, 3, 0, "Update UI error 3 "},
        {2, 0, 0, "UI update: please first update the FW version at 1.6"}, {0, 0, 0, "UI is running last version"},
        {0, 0, 0x02, "Update UI in progress: Wait for reset (max 5 min)"}, {2, 255, 0x02, "Update UI error 255 "},
    };
    w->MenuState = kStateMenu;
    // These two numbers make up the "1.6" in the message that asks for newer firmware.
    w->NewFwMajor = 1;
    w->NewFwMinor = 6;
    const ScreenRegion line{0, 380, kW, 406};
    for (const Case& c : cases) {
        w->UpdateState = c.state;
        w->UpdateResult = c.result;
        w->StatoService = c.service;
        // Bit 0x08 is what shows the message; with the flags at 0 the line must stay empty for the
        // same states.
        w->AlertFlags = 0x08;
        const std::vector<uint8_t> ref = Reference(kFont20, 5, 400, c.text, kSoftWhite);
        Clear();
        DrawParameters(w.get());
        EXPECT_TRUE(SameRegion(ref, line)) << c.text;
        w->AlertFlags = 0;
        Clear();
        DrawParameters(w.get());
        EXPECT_EQ(Ink(line), 0);
    }
}

// The settings screens answer a refused key ("Locked operation.") and a key
// action that takes long on the update messages' line, after the message.
TEST_F(ScreenTest, SettingsScreensShowARefusalAndTheWaitForALongAction) {
    struct Case {
        int state;
        uint8_t alerts, busy;
        const char* text;  // "" for none
        bool afterMessage;
    };
    const Case cases[] = {
        {kStateEdit, 0x10, 0, "Locked operation.", false},
        {kStateMenu, 0x10, 1, "Locked operation.", false},
        {kStateEdit, 0x18, 2, "Locked operation.", true},
        {kStateMenu, 0x00, 1, "Please wait...", false},
        {kStateEdit, 0x08, 2, "", true},  // the update message tells of the update's wait
        {kStateEdit, 0x00, 0, "", false},
    };
    const char* message = "UI is running last version";
    // Where the second text starts: the message begins at 5 and is followed by a gap of 20, so a
    // message 250 wide would put it at 275.
    const int after = 5 + getStringSpace(kFont20, message) + 20;
    const ScreenRegion line{0, 380, kW, 406};
    w->UpdateState = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.state));
        w->MenuState = c.state;
        w->AlertFlags = c.alerts;
        // Any value other than 0 means that an action is running. The wait text gives way to the
        // refusal when both apply.
        w->PanelBusy = c.busy;
        Clear();
        // The expected line is put together from its two parts, so the position of the second is
        // checked along with its text.
        if (c.afterMessage) PutText(w.get(), kFont20, 5, 400, message, kSoftWhite);
        PutText(w.get(), kFont20, c.afterMessage ? after : 5, 400, c.text, kSoftWhite);
        const std::vector<uint8_t> ref = Snapshot();
        Clear();
        DrawParameters(w.get());
        EXPECT_TRUE(SameRegion(ref, line));
    }
    w->PanelBusy = 0;
}

TEST_F(ScreenTest, DrivePowerBelowATenthReadsDashes) {
    struct Case {
        float watts;
        const char* text;
    };
    const Case cases[] = {{0.05f, "---"}, {0.0f, "---"}, {0.1f, "0.1"}, {2.5f, "2.5"}};
    w->ViewFlags = kViewMemoryTable;
    // The table has a single band, so row 5 keeps the cursor away from its line and the plain text
    // colour is expected.
    w->AntRow = 5;
    for (const Case& c : cases) {
        // The last field is the drive power. 0.1 is the lowest value shown as a number; 0.05
        // already reads as dashes.
        SetBands(w.get(), {{"160m", 1800000, 2000000, 0, 1, 1, 0, c.watts}});
        const std::vector<uint8_t> ref = Reference(kFont20, 170, 130, c.text, kSoftWhite);
        Clear();
        DrawParameters(w.get());
        EXPECT_TRUE(SameRegion(ref, {170, 110, 250, 136})) << c.watts;
    }
}

// 27 and 26 MHz both read "NOPA", one with a band row around it and one without, so the table does
// not decide there. 7.1 MHz lies in both A and B, and the later row gives the name. A frequency in
// no row reads "---".
TEST_F(ScreenTest, BandBox) {
    struct Case {
        int freq;
        const char* text;
    };
    const Case cases[] = {
        {27000000, "NOPA"}, {26000000, "NOPA"}, {14070000, "Band:20m"}, {7100000, "Band:B"}, {1000, "Band:---"}};
    SetBands(w.get(), {{"11m", 26900000, 27500000, 0, 1, 1, 0, 0},
                       {"20m", 14000000, 14350000, 0, 1, 1, 0, 0},
                       {"A", 7000000, 7300000, 0, 1, 1, 0, 0},
                       {"B", 7000000, 7200000, 0, 1, 1, 0, 0}});
    for (const Case& c : cases) {
        w->Frequenza = c.freq;
        const std::vector<uint8_t> ref = Reference(kFont20, 275, 298, c.text, Rgb{0, 200, 255});
        Clear();
        DrawParameters(w.get());
        EXPECT_TRUE(SameRegion(ref, {266, 279, 400, 303})) << c.freq;
    }
}

// Every box text stays inside its box: the outlines and the gaps between the
// boxes hold only outline and background pixels, and each box has its text.
TEST_F(ScreenTest, BoxTextsStayInsideTheirBoxes) {
    // A row of boxes by its top and bottom line, with the left and right outline column of each
    // box.
    struct Row {
        int top, bottom;
        Rgb outline;
        std::vector<std::pair<int, int>> boxes;
    };
    const Row rows[] = {
        {278, 303, {200, 200, 200}, {{1, 110}, {115, 260}, {265, 400}, {405, 520}, {525, 600}, {605, 710}, {715, 799}}},
        {307, 332, {100, 100, 100}, {{1, 400}, {405, 799}}},
    };
    struct Case {
        const char* name;
        uint8_t tempMode;
        float pa1, pa2;
        uint8_t remote, remoteFail;
    };
    // Chosen to make the texts long: three-digit temperatures, Fahrenheit and the remote states.
    const Case cases[] = {
        {"celsius, local", 0, 38, 41, 0, 0},
        {"fahrenheit, remote", 1, 38, 41, 1, 0},
        {"fahrenheit, remote failed", 1, 38, 41, 1, 1},
        {"hot celsius", 0, 100, 105.5f, 1, 0},
    };
    w->TempCPU = 45.1f;
    w->ModeWorkIdx = 1;
    w->StatoAmpl1 = 0x01;  // the longest coax text
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w->TempMode = c.tempMode;
        w->Temperatura1 = c.pa1;
        w->Temperatura2 = c.pa2;
        w->RemoteOn = c.remote;
        w->RemoteFail = c.remoteFail;
        Clear();
        DrawParameters(w.get());
        for (const Row& r : rows) {
            int stray = 0;
            for (int x = 0; x < kW; x++) {
                bool inside = false;
                // The comparisons are strict, so the outline columns x0 and x1 count as outside
                // and text touching them is found.
                for (auto [x0, x1] : r.boxes) inside = inside || (x > x0 && x < x1);
                // Columns inside a box are skipped. For the rest, each pixel that is neither
                // background nor outline colour counts as stray.
                for (int y = r.top; y <= r.bottom && !inside; y++)
                    stray += !(Pixel(x, y) == kBg) && !(Pixel(x, y) == r.outline);
            }
            EXPECT_EQ(stray, 0) << "row at " << r.top;
            // The region leaves out the outline, so the ink found has to be the box's text.
            // Without this an empty row of boxes would pass.
            for (auto [x0, x1] : r.boxes) EXPECT_GT(Ink({x0 + 1, r.top + 1, x1, r.bottom}), 0) << x0;
        }
        const Rgb remoteText = c.remoteFail ? Rgb{250, 0, 0} : Rgb{0, 200, 255};
        bool coloured = false;
        // Looks inside the last box, between its outlines at 715 and 799, for one pixel of the
        // full text colour: red for a failed remote, light blue otherwise.
        for (int x = 716; x < 799; x++)
            for (int y = 279; y < 303; y++) coloured = coloured || Pixel(x, y) == remoteText;
        EXPECT_TRUE(coloured);
    }
}

TEST_F(ScreenTest, LowestNoticeWins) {
    const ScreenRegion line{0, 333, kW, 360};
    // Bits 2 and 5 together, 4 + 32 = 36. Bit 2 is the lower, so its text is the one expected.
    w->AlertFlags = (1 << 2) | (1 << 5);
    const std::vector<uint8_t> ref =
        Reference(kFont20, 5, 350, "Set to Local Mode: Remote not started. Verify connections.", kSoftWhite);
    DrawParameters(w.get());
    EXPECT_TRUE(SameRegion(ref, line));
    Clear();
    w->AlertFlags = 0x08;  // the update messages are not a notice
    DrawParameters(w.get());
    EXPECT_EQ(Ink(line), 0);
}

TEST_F(ScreenTest, FirmwareUpdateHidesTheOperatingScreen) {
    const ScreenRegion boxes{0, 240, kW, 360};
    // Drawn once without the update, to show that the region normally has ink and that the later
    // zero means something.
    DrawParameters(w.get());
    EXPECT_GT(Ink(boxes), 0);
    w->StatoService = 0x04;
    const std::vector<uint8_t> ref = Reference(
        kFont20, 10, 400, "FW UPDATE: please update firmware with FlashMagic and then reset hardware", kSoftWhite);
    Clear();
    DrawParameters(w.get());
    EXPECT_EQ(Ink(boxes), 0);
    EXPECT_TRUE(SameRegion(ref, {0, 380, kW, 406}));
    Clear();
    // The update hides the operating screen, not the settings: the same service bit is still set
    // when the list's band is checked.
    w->MenuState = kStateMenu;
    DrawParameters(w.get());
    EXPECT_EQ(Pixel(400, 290), (Rgb{40, 40, 40})) << "the settings list is still drawn";
}

// With ErrFatal set DrawParameters must leave the whole screen untouched, so nothing paints over
// the error's own display.
TEST_F(ScreenTest, NothingOverAFatalError) {
    w->ErrFatal = 1;
    DrawParameters(w.get());
    EXPECT_EQ(Ink({0, 0, kW, kH}), 0);
}

// "connected" only while the EXT IO port is open and its data have not stopped (alarm 8).
TEST_F(ScreenTest, StatusPageTellsWhetherTheExtIoLinkIsConnected) {
    struct Case {
        int fd;
        bool noData;
        const char* text;
    };
    const Case cases[] = {
        {-1, false, "EXT IO not connected"},
        {-1, true, "EXT IO not connected"},
        {7, false, "EXT IO connected"},
        {7, true, "No EXT IO data"},
    };
    const int y = 110 + 22 * 10;
    w->ViewFlags = kViewStatus;
    w->setup->EnableSerial = '1';
    w->ModeWorkIdx = 1;
    for (const Case& c : cases) {
        // 7 only stands for an open port: the test opens nothing, and the painter looks at the
        // number. With -1 the text is "not connected", whether or not alarm 8 is up.
        w->serFD = c.fd;
        if (c.noData)
            Raise({8});
        else
            DeleteErrore(w.get(), 8);
        const std::vector<uint8_t> ref = Reference(kFont20, 180, y, c.text, kWhite);
        Clear();
        ViewStatusInfo(w.get(), SerParams{});
        EXPECT_TRUE(SameRegion(ref, {180, y - 18, kW, y + 4})) << c.fd << " " << c.noData;
    }
}

// Settings that are not the file's are said in the page's title bar.
TEST_F(ScreenTest, StatusPageSaysWhenTheSetupFileGaveTheDefaults) {
    struct Case {
        uint8_t state;
        const char* text;
    } const cases[] = {
        {kSetupUnreadable, "setup.txt unreadable: defaults in use"},
        {kSetupIncomplete, "setup.txt incomplete: defaults in use"},
        {kSetupRead, nullptr},
    };
    w->ViewFlags = kViewStatus;
    w->setup->EnableSerial = '1';
    const ScreenRegion title{300, 40, kW, 68};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.state));
        w->SetupFile = c.state;
        Clear();
        // A setup file that was read in full gives no text, so this part of the title bar must be
        // empty.
        if (!c.text) {
            ViewStatusInfo(w.get(), SerParams{});
            EXPECT_EQ(Ink(title), 0);
            continue;
        }
        const std::vector<uint8_t> ref = Reference(kFont20, 300, 62, c.text, Rgb{250, 60, 60});
        Clear();
        ViewStatusInfo(w.get(), SerParams{});
        EXPECT_TRUE(SameRegion(ref, title));
    }
}

// While remote access is on, the page says when the factory password still opens it.
TEST_F(ScreenTest, StatusPageSaysWhenTheFactoryRemotePasswordIsInUse) {
    const struct {
        char webSocket;
        bool passwordSet;
        const char* text;
    } cases[] = {
        {'1', false, "EXT IO connected, remote: factory password"},
        {'0', false, "EXT IO connected"},
        {'1', true, "EXT IO connected"},
    };
    const int y = 110 + 22 * 10;
    w->ViewFlags = kViewStatus;
    w->setup->EnableSerial = '1';
    w->serFD = 7;
    for (const auto& c : cases) {
        w->setup->WebSocket = c.webSocket;
        // The file stays for any row after it, so the case with a password has to be the last.
        if (c.passwordSet) root.Write("/opt/set/remote_pass.txt", "pbkdf2-sha256$1$00$00\n");
        const std::vector<uint8_t> ref = Reference(kFont20, 180, y, c.text, kWhite);
        Clear();
        ViewStatusInfo(w.get(), SerParams{});
        EXPECT_TRUE(SameRegion(ref, {180, y - 18, kW, y + 4})) << c.text;
    }
    // Takes the made-up descriptor out again before the fixture is torn down.
    w->serFD = -1;
}

TEST_F(ScreenTest, StatusPageStartsTheExtIoLink) {
    w->setup->EnableSerial = '0';
    // Painter and starter are called with the page closed first: nothing may be switched on and
    // nothing drawn.
    StatusPageLink(w.get());
    ViewStatusInfo(w.get(), SerParams{});
    EXPECT_EQ(w->setup->EnableSerial, '0') << "closed page: nothing";
    EXPECT_EQ(Ink({0, 0, kW, kH}), 0);

    w->ViewFlags = kViewStatus;
    SerParams trx{};
    trx.P[kSerFrequency] = 7050000;
    // Drawing the open page must leave the switch alone; the separate call to StatusPageLink is
    // what turns it on.
    ViewStatusInfo(w.get(), trx);
    EXPECT_EQ(w->setup->EnableSerial, '0') << "the painter starts nothing";
    StatusPageLink(w.get());
    EXPECT_EQ(w->setup->EnableSerial, '1');
    // The link thread, when this build has one, is switched off again and collected.
    w->setup->EnableSerial = '0';
    // The switch goes off first, as the thread ends by seeing it; joining with the switch still on
    // could wait for ever.
    if (w->threads.thrSer.joinable()) w->threads.thrSer.join();

    // The frequency line: the amplifier's counter while the link was off, the transceiver's in brackets.
    w->setup->EnableSerial = '1';
    // The two frequencies differ, so the line shows which source comes first: 14070000 from w and
    // 7050000 from the link's parameters.
    w->Frequenza = 14070000;
    const std::vector<uint8_t> ref = Reference(kFont20, 180, 110 + 22 * 3, "14070000Hz(7050000)", kWhite);
    Clear();
    ViewStatusInfo(w.get(), trx);
    EXPECT_TRUE(SameRegion(ref, {180, 110 + 22 * 3 - 18, kW, 110 + 22 * 3 + 4}));
}

// An EXT IO link thread that looks at its switch every 50 ms, as the real one
// does between reads; it gives up after 5 s, so that the old fault ends too.
void SlowLink(Flag& sw, std::atomic<bool>& ended) {
    // A steady clock, so that a change of the system time cannot stretch or shorten the five
    // seconds.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (sw != '1') break;
    }
    // Set on both ways out, switch or time limit; the two are told apart by the 2-second limit of
    // the test that uses it.
    ended = true;
}

// Whole display passes over the status page.
class StatusPagePass : public ScreenTest {
protected:
    // Gives the frame buffer a memory block as large as the back buffer to show into, so that a
    // whole pass can run without a display.
    StatusPagePass() : screen(back.size()) {
        fb.screen = screen.data();
        w->LANInfoBusy = 1;  // no connection check from these passes
        w->RefreshImg = 0;
        w->TempoUltimoTasto = time(nullptr);  // no screen saver
        w->ViewFlags = kViewStatus;
        w->MenuState = kStateStatus;
    }
    void Pass() {
        // A new clock for every pass, so no pass depends on times left over from an earlier one.
        PassClock clock;
        TimerPass(w.get(), &clock);
    }
    std::vector<uint8_t> screen;
};

// The status page is open with its link running when a bank of another
// interface switches the link off (as a remote bank command does), and the
// next display pass comes at once: the pass must not wait for the old run,
// which would see the switch on again and never end.
TEST_F(StatusPagePass, TheLinkRestartsWithoutHangingTheDisplayLoop) {
    w->ModeWorkIdx = 0;
    Flag& sw = w->setup->EnableSerial;
    sw = '1';
    std::atomic<bool> ended{false};
    // Put where the real link thread is kept, so the pass finds an old run still to be collected.
    // std::ref is needed because std::thread copies its arguments.
    w->threads.thrSer = std::thread(SlowLink, std::ref(sw), std::ref(ended));
    testing::internal::CaptureStderr();
    // Mode 0 does not use this link, so the call switches it off while the old thread may still be
    // asleep in its 50 ms wait.
    SetModeWorkIDX(w.get());
    ASSERT_EQ(sw, '0');
    std::atomic<bool> passed{false};
    // The pass runs on a thread of its own, so that the test can time it and report a hang instead
    // of hanging as well.
    std::thread display([&] {
        Pass();
        passed = true;
    });
    // Two seconds is far more than the 50 ms the old run needs to see its switch, and less than
    // the 5 s after which it gives up by itself.
    const bool inTime = WaitUntil([&] { return passed.load(); }, 2000);
    // Joined before any check, so the results are final and a failed check cannot leave a running
    // thread behind.
    display.join();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(inTime) << "the display pass waited for the old link thread";
    EXPECT_TRUE(ended) << "the old run saw its switch on again";
    EXPECT_EQ(sw, '1') << "the page's link is switched on again";
    EXPECT_EQ(err.find("under the drawing lock"), std::string::npos) << err;
    // Stops the link that the pass started: the switch first, then the thread is taken out of its
    // place and joined.
    sw = '0';
    if (w->threads.thrSer.joinable()) TakeThread(w.get(), w->threads.thrSer).join();
}

// The status page's link is not the operator's choice: its alarm (the port
// would not open) goes with it when the page closes, and VIEW works again.
// A link the operator chose keeps its alarm; a bank of another interface
// switches it off and takes the alarm away.
TEST_F(StatusPagePass, ALinkTheOperatorDidNotChooseLeavesNoAlarm) {
    w->setup->EnableSerial = '0';  // no port under this root: the open fails
    // Mode 0 is the link started by the page alone, mode 1 the one the operator chose.
    for (const int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        w->ModeWorkIdx = mode;
        w->ViewFlags = kViewStatus;
        testing::internal::CaptureStderr();
        Pass();
        // The alarm comes from the link thread and not from the pass, so it has to be waited for.
        const bool raised = WaitUntil([&] { return ExistError(w.get(), kAlarmSerPortOpen) == 1; }, 3000);
        EXPECT_TRUE(EscFromStatus(w.get()));
        // Checked after the page has been closed, so a missing alarm does not end the test with
        // the page still open.
        ASSERT_TRUE(raised);
        // Closing the page takes alarm and switch away in mode 0; in mode 1 both stay.
        EXPECT_EQ(ExistError(w.get(), kAlarmSerPortOpen), mode == 1 ? 1 : 0);
        EXPECT_EQ(w->setup->EnableSerial, mode == 1 ? '1' : '0');
        // Switched off, the link that tries its missing port again ends.
        if (mode == 0 && w->threads.thrSer.joinable()) TakeThread(w.get(), w->threads.thrSer).join();
        // Ends the capture so that the next round can start its own; the text itself is not
        // checked.
        testing::internal::GetCapturedStderr();
    }
    // The chosen link's bank gives way to one of the amplifier's counter.
    w->ModeWorkIdx = 0;
    // The link is still on from the mode 1 round, so this covers the other way to lose it, a
    // change of bank.
    SetModeWorkIDX(w.get());
    if (w->threads.thrSer.joinable()) TakeThread(w.get(), w->threads.thrSer).join();
    EXPECT_EQ(ExistError(w.get(), kAlarmSerPortOpen), 0);
    EXPECT_EQ(w->setup->EnableSerial, '0');
    // With no alarm left to answer, key 6 does its own action again.
    EXPECT_EQ(GPIO_Errori(w.get()), 0) << "VIEW is VIEW again";
}

// The serial-number line ends on the screen however long the EEPROM texts
// are: in the page's font while it fits, else smaller and, at the last, with
// the second text cut before the first.
TEST_F(ScreenTest, StatusPageSerialLineEndsOnTheScreen) {
    const int y = 110 + 22;
    const ScreenRegion line{180, y - 18, kW, y + 5};
    w->ViewFlags = kViewStatus;
    w->setup->EnableSerial = '1';
    w->eeModelHi = '0';
    w->eeModel = '1';
    // Fills both pages the way an EEPROM would. The rest is zeroed, and a text as long as its page
    // gets no ending zero, so the painter has to stop at the page's size.
    auto pages = [&](const char* p0, const char* p1) {
        // The pages are shared text, so they are changed under the lock for texts.
        std::lock_guard<std::mutex> lock(w->textMut);
        memset(w->EEpage0, 0, sizeof w->EEpage0);
        memset(w->EEpage1, 0, sizeof w->EEpage1);
        memcpy(w->EEpage0, p0, strnlen(p0, sizeof w->EEpage0));
        memcpy(w->EEpage1, p1, strnlen(p1, sizeof w->EEpage1));
    };

    pages("SN 42", "A1");
    const std::vector<uint8_t> ref = Reference(kFont20, 180, y, "SN 42 (A1), TYPE: EU, MAXPOWER: 120W", kWhite);
    Clear();
    ViewStatusInfo(w.get(), SerParams{});
    EXPECT_TRUE(SameRegion(ref, line)) << "a short line keeps the page's font";

    // Both pages full, as the amplifier's EEPROM may hold them.
    pages("KARVEL AMP EMU SN 00000001 HW 02", "CAL FWD 1.000 REF 1.000 PIN 1.00");
    Clear();
    ViewStatusInfo(w.get(), SerParams{});
    // Checks the last columns, from 795 on, where a line that is too long would run off the
    // screen.
    EXPECT_EQ(Ink({795, y - 18, kW, y + 5}), 0) << "nothing reaches the right edge";
    const std::string shot(back.begin(), back.end());
    // The top and bottom limits are equal, so the text is accepted on this one baseline.
    const TextArea row{180, 795, y, y};
    // The line is looked for in two pieces, the part before the cut and the part from the dots on,
    // so the test does not fix how many characters of the second text remain. The first text must
    // be there in full.
    EXPECT_TRUE(ScreenShows(shot, kFont14, "KARVEL AMP EMU SN 00000001 HW 02 (CAL", kWhite, row));
    EXPECT_TRUE(ScreenShows(shot, kFont14, "...), TYPE: EU, MAXPOWER: 120W", kWhite, row));
}
