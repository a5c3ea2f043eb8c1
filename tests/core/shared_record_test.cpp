// The shared record: its start-up defaults, and the way back from a fatal error.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "core/init.h"
#include "core/works.h"
#include "display/test_fb.h"
#include "display/ttf.h"
#include "support/fonts.h"
#include "support/temp_root.h"
#include "ui/keys.h"
#include "ui/menu.h"
#include "ui/screens.h"
#include "ui/timer.h"

namespace {

// The test assigns nothing and calls no readSetup, so each value is read straight from a fresh
// TestWorks.
TEST(SharedRecord, DefaultsAloneGiveARunningState) {
    TestWorks w;
    // One table can hold fields of different types because each is widened to double, which keeps
    // whole numbers such as 14070000 exact, so EXPECT_EQ needs no tolerance.
    struct Field {
        const char* name;
        double value, want;
    } const fields[] = {
        {"Run", double(w->Run), 1},
        {"Frequenza", double(w->Frequenza), 14070000},
        {"FrequenzaOld", double(w->FrequenzaOld), 14070000},
        {"AntennaIdx", double(w->AntennaIdx), 0},
        {"NumBanco", double(w->NumBanco), 0},
        {"MAXbank", double(w->MAXbank), 3},
        {"MaxTemperature", double(w->MaxTemperature), 70},
        {"MaxTemperature2", double(w->MaxTemperature2), 80},
        {"ModeWorkIdx", double(w->ModeWorkIdx), -1},
        {"IdxBanda", double(w->IdxBanda), -1},
        {"StatoCP", double(w->StatoCP), 1},
        {"PercVentolaOld", double(w->PercVentolaOld), -1},
        {"CmdTiny", double(w->CmdTiny), 0xB0},
        {"CmdTinyPending", double(w->CmdTinyPending), 0},
        {"eeModel", double(w->eeModel), 0xFF},
        {"number_ofStep_meter_FWD", double(w->number_ofStep_meter_FWD), 60},
        {"number_ofStep_meter_REFL", double(w->number_ofStep_meter_REFL), 60},
        {"number_ofStep_meter_SWR", double(w->number_ofStep_meter_SWR), 60},
        {"number_ofStep_meter_PW", double(w->number_ofStep_meter_PW), 60},
    };
    for (const Field& f : fields) EXPECT_EQ(f.value, f.want) << f.name;
    // A setup switch holds a character, so it is compared with '0' and not with the number 0.
    EXPECT_EQ(w->setup->AutoTuneTipo, '0');
}

// Pixels in the colour of the fatal-error line.
int ErrorInk(const TestFb& t) {
    int n = 0;
    // A step of four bytes per pixel matches the 4 given to TestFb. Only the exact colour counts,
    // so a blended glyph edge is missed; callers therefore ask for "some" or "none" and not for a
    // fixed count.
    for (size_t i = 0; i < t.screen.size(); i += 4)
        if (t.screen[i] == 0 && t.screen[i + 1] == 30 && t.screen[i + 2] == 255) n++;
    return n;
}

// Two passes of the display timer share one record and one screen: the first draws the error, the
// second finds -1 in ErrFatal and must undo both the picture and the menu state.
TEST(SharedRecord, ErrFatalMinusOneReturnsToTheWorkScreen) {
    TempRoot root;
    ASSERT_TRUE(PlaceFonts(root));
    LoadFonts();
    TestWorks w;
    TestFb screen(800, 480, 4);
    w->fb = &screen.fb;
    w->RefreshImg = 0;
    w->ModeWorkIdx = 0;
    w->FrequenzaFM = 14070000;
    w->IdxBanda = 0;
    w->LANInfoBusy = 1;  // no LAN refresh thread from these passes
    InitMenuNova(w.get());
    // The test moves the time by hand: wall stays put, and monoUs is advanced between passes.
    PassClock clock;
    clock.fixed = true;
    clock.wall = 1700000000;
    // Equal to the wall time, so no time has gone by since this stamp in either pass.
    w->TempoUltimoTasto = clock.wall;

    snprintf(w->ErrFatalText, sizeof w->ErrFatalText, "Linear: Unable to open device /dev/ttyAMA0");
    w->ErrFatal = 1;
    // The menu state and picture name start different from what is expected at the end, so the
    // later checks pass only if the second pass really changes them.
    w->MenuState = kStateMenu;
    snprintf(w->ImgName, sizeof w->ImgName, "status");
    TimerPass(w.get(), &clock);
    EXPECT_GT(ErrorInk(screen), 0) << "the error is shown";
    EXPECT_EQ(w->ErrFatal, 1);

    // The same value that the dialog's keys leave in the next test, written here directly.
    w->ErrFatal = -1;
    // 40000 microseconds put the second pass 40 ms after the first.
    clock.monoUs += 40000;
    TimerPass(w.get(), &clock);
    EXPECT_EQ(w->ErrFatal, 0);
    EXPECT_EQ(w->MenuState, kStateMain);
    EXPECT_STREQ(w->ImgName, "img1") << "the work picture of view 1";
    EXPECT_EQ(ErrorInk(screen), 0);
}

// Pixels of the fatal-error colour within rows y0..y1.
int ErrorInkInRows(const TestFb& t, int y0, int y1) {
    int n = 0;
    for (int y = y0; y <= y1; y++)
        for (int x = 0; x < int(t.fb.width); x++) {
            // Rows are lineSize bytes apart, which need not equal width times 4. With a lineSize
            // of 3200, row 330 and column 10 start at 1056000 + 40. Nothing checks the rows, so y1
            // must stay below the screen height.
            const uint8_t* p = t.screen.data() + size_t(y) * t.fb.lineSize + size_t(x) * 4;
            if (p[0] == 0 && p[1] == 30 && p[2] == 255) n++;
        }
    return n;
}

// A failure at start brings up the failed-link dialog (the status page, whose
// clock sat under the text, closed); its two keys acknowledge the failure and
// act on the link by its kind, and the work screen comes back.
TEST(SharedRecord, AStartUpFailureIsAcknowledgedInItsDialog) {
    TempRoot root;
    ASSERT_TRUE(PlaceFonts(root));
    LoadFonts();
    struct Case {
        const char* name;
        int kind, key;
        char catSwitch;  // the serial CAT link's switch afterwards
        uint8_t reopen;  // the amplifier link asked to open its port again
    } const cases[] = {
        {"serial CAT, Cancel", 2, 6, '0', 0},
        {"serial CAT, Retry", 2, 5, '1', 0},
        {"amplifier, Retry", 1, 5, '1', 1},
        {"amplifier, Cancel", 1, 6, '1', 1},
    };
    // A new record and screen for each case, so no ink, switch or reopen request carries over from
    // the one before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorks w;
        TestFb screen(800, 480, 4);
        w->fb = &screen.fb;
        w->RefreshImg = 0;
        w->ModeWorkIdx = 2;
        // Starts on, so that only Cancel on the serial CAT failure is seen to switch it off; the
        // amplifier cases must leave it alone.
        w->setup->EnableCatSerial = '1';
        w->IdxBanda = 0;
        w->LANInfoBusy = 1;
        InitMenuNova(w.get());
        PassClock clock;
        clock.fixed = true;
        clock.wall = 1700000000;
        w->TempoUltimoTasto = clock.wall;
        w->MenuState = kStateStatus;
        w->ViewFlags = kViewStatus;
        snprintf(w->ErrFatalText, sizeof w->ErrFatalText, "Unable to open device");
        w->ErrFatal = c.kind;

        TimerPass(w.get(), &clock);
        EXPECT_EQ(w->MenuState, kStateLinkFailed);
        EXPECT_EQ(w->ViewFlags, 0) << "the status page is closed";
        EXPECT_GT(ErrorInkInRows(screen, 330, 360), 0) << "the error on the notice line";
        // Row 479 is the last of the 480-row screen, so this covers everything from row 370 down.
        EXPECT_EQ(ErrorInkInRows(screen, 370, 479), 0) << "clear of the alarm boxes and the clock";

        // Key 1 is neither Retry nor Cancel: it must leave both the dialog and the pending failure
        // as they were.
        EXPECT_EQ(DecodeTasto(w.get(), 1, 0), 0);
        EXPECT_EQ(w->MenuState, kStateLinkFailed) << "only Retry and Cancel act";
        EXPECT_EQ(w->ErrFatal, c.kind);
        DecodeTasto(w.get(), c.key, 0);
        // The key only marks the failure as acknowledged; the next TimerPass turns -1 into 0 and
        // brings back the main state.
        EXPECT_EQ(w->ErrFatal, -1);
        EXPECT_EQ(char(w->setup->EnableCatSerial), c.catSwitch);
        // Both keys ask the amplifier link to reopen, while the serial CAT cases leave this at 0.
        EXPECT_EQ(w->LinReopen, c.reopen);

        clock.monoUs += 40000;
        TimerPass(w.get(), &clock);
        EXPECT_EQ(w->ErrFatal, 0);
        EXPECT_EQ(w->MenuState, kStateMain);
        // The whole screen is counted this time, not just the notice rows.
        EXPECT_EQ(ErrorInk(screen), 0);
    }
}
}  // namespace
