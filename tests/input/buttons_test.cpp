// The button logic of the GPIO loop, pass by pass, with a clock the test
// moves and a key callback that records what the dispatcher would get.

#include "input/buttons.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/temp_root.h"

namespace {
using namespace std::chrono_literals;

struct KeyEvent {
    int key;
    uint8_t held;
    double at;  // seconds since the test began
    bool operator==(const KeyEvent& o) const { return key == o.key && held == o.held; }
};

constexpr uint32_t kAllReleased = 0x3Fu << 22;

class Buttons : public ::testing::Test {
protected:
    // One 2 ms pass with the given buttons (bit n - 1 for button n) down.
    void Pass(uint8_t down) {
        const uint32_t level = kAllReleased & ~(uint32_t(down) << 22);
        const ButtonNow clock = [this] {
            clockReads++;
            return now;
        };
        ButtonPass(w.get(), st, level, clock, [this](int key, uint8_t held) {
            events.push_back({key, held, Seconds()});
            return repeat ? 1 : 0;
        });
        now += 2ms;
    }
    void Passes(uint8_t down, int n) {
        for (int i = 0; i < n; i++) Pass(down);
    }
    // Holds for `seconds` of passes.
    void Hold(uint8_t down, double seconds) { Passes(down, int(seconds / 0.002 + 0.5)); }
    double Seconds() const { return std::chrono::duration<double>(now - start).count(); }

    TestWorks w;
    ButtonState st;
    ButtonClock::time_point start = ButtonClock::time_point{} + 1h;
    ButtonClock::time_point now = start;
    bool repeat = false;
    int clockReads = 0;
    std::vector<KeyEvent> events;
};

TEST_F(Buttons, ATapGivesOneShortPressAtRelease) {
    Hold(0, 0.05);
    EXPECT_EQ(clockReads, 0) << "no clock while all six are released";
    Hold(0x04, 0.3);
    EXPECT_TRUE(events.empty()) << "nothing while held";
    EXPECT_EQ(clockReads, 150 - 5) << "read from the sighting that takes the press";
    const double released = Seconds();
    Hold(0, 0.1);
    EXPECT_EQ(clockReads, 150) << "and until the release is taken";
    ASSERT_EQ(events, (std::vector<KeyEvent>{{3, 0, 0}}));
    EXPECT_GT(events[0].at, released) << "delivered on release";
    EXPECT_EQ(w->AlertFlags & 1, 0) << "never near a long press";
}

TEST_F(Buttons, ALongPressThatDoesNotRepeatIsDeliveredOnceAndNothingAtRelease) {
    w->TIME_LONG_PRESS = 0.8;
    Hold(0x02, 0.5);
    EXPECT_EQ(w->AlertFlags & 1, 0) << "0.5 s into a 0.8 s long press";
    Hold(0x02, 0.25);
    EXPECT_EQ(w->AlertFlags & 1, 1) << "within 0.15 s of the long press";
    EXPECT_TRUE(events.empty());
    Hold(0x02, 2.0);
    Hold(0, 0.2);
    ASSERT_EQ(events, (std::vector<KeyEvent>{{2, 0x02, 0}}));
    // Six sightings to accept the press, then 0.8 s: the time counts from acceptance.
    EXPECT_NEAR(events[0].at, 0.010 + 0.8, 0.005);
}

// A dispatcher that repeats: the long press, 14 repeats 0.1 s apart, then
// every 0.02 s, for as long as the button is held (here five minutes), and a
// short press at release; the next hold starts from the long-press time again.
TEST_F(Buttons, ARepeatingHoldFollowsTheScheduleForMinutesAndEndsWithAShortPress) {
    repeat = true;
    Hold(0x10, 300.0);
    Hold(0, 0.1);
    ASSERT_GT(events.size(), 16u);
    const KeyEvent last = events.back();
    EXPECT_EQ(last, (KeyEvent{5, 0, 0})) << "short press at release";
    events.pop_back();
    for (const KeyEvent& e : events) ASSERT_EQ(e, (KeyEvent{5, 0x10, 0}));
    EXPECT_NEAR(events[0].at, 0.010 + 0.5, 0.005);
    for (size_t i = 1; i < events.size(); i++) {
        const double gap = events[i].at - events[i - 1].at;
        const double want = i <= 14 ? 0.1 : 0.02;
        ASSERT_NEAR(gap, want, 0.0045) << "event " << i;
    }
    EXPECT_NEAR(events.back().at, 300.0, 0.03) << "still repeating at the end of the hold";

    events.clear();
    const double pressed = Seconds();
    Hold(0x01, 0.6);
    ASSERT_FALSE(events.empty());
    EXPECT_NEAR(events[0].at - pressed, 0.010 + 0.5, 0.005) << "the repeat count was reset";
}

TEST_F(Buttons, ASecondButtonIsIgnoredWhileOneIsDown) {
    // Pressed together, the first in order wins; the other, released while
    // the first is still down, was never taken.
    Hold(0x01 | 0x20, 0.3);
    Hold(0x01, 0.1);
    Hold(0, 0.1);
    EXPECT_EQ(events, (std::vector<KeyEvent>{{1, 0, 0}}));
    // Held across the first one's release, it is taken once that is up.
    events.clear();
    Hold(0x01, 0.1);
    Hold(0x01 | 0x20, 0.1);
    Hold(0x20, 0.3);
    EXPECT_EQ(events, (std::vector<KeyEvent>{{1, 0, 0}}));
    Hold(0, 0.1);
    EXPECT_EQ(events, (std::vector<KeyEvent>{{1, 0, 0}, {6, 0, 0}}));
}

TEST_F(Buttons, GlitchesAddUpToAChangeWithoutBeingConsecutive) {
    for (int glitch = 0; glitch < 5; glitch++) {
        Pass(0x08);
        Hold(0, 1.0);
    }
    EXPECT_TRUE(events.empty()) << "five sightings change nothing";
    EXPECT_EQ(st.stable[3], 1);
    Pass(0x08);
    EXPECT_EQ(st.stable[3], 0) << "the sixth does";
    Hold(0, 0.1);
    EXPECT_EQ(events, (std::vector<KeyEvent>{{4, 0, 0}}));
}

TEST_F(Buttons, TheServiceCombinationCountsOnlyDuringStartUp) {
    constexpr uint8_t kCombo = kServiceButtons;
    w->startInitThread = 1;
    struct Case {
        const char* what;
        uint8_t down;
        int passes;
        int debug;
    } cases[] = {
        {"six passes are not enough", kCombo, 6, 0},
        {"two of the three do nothing", uint8_t(kCombo & (kCombo - 1)), 50, 0},
        {"the seventh pass turns service on", kCombo, 7, 2},
    };
    for (const Case& c : cases) {
        w->EnableDebug = 0;
        Passes(0, 1);
        Passes(c.down, c.passes);
        EXPECT_EQ(w->EnableDebug, c.debug) << c.what;
    }
    EXPECT_TRUE(events.empty()) << "buttons are not processed during start-up";

    w->startInitThread = 0;
    w->EnableDebug = 0;
    Passes(0, 1);
    Hold(kCombo, 1.0);
    Hold(0, 0.1);
    EXPECT_EQ(w->EnableDebug, 0) << "later it is just buttons";
    EXPECT_FALSE(events.empty());
}

// Until the panel is ready (the splash, and after it until the operating
// screen is drawn) no key acts, and a button still held when it becomes
// ready is no key either until it has been let go; the next press is.
TEST_F(Buttons, PressesBeforeThePanelIsReadyAreNoKeys) {
    struct Case {
        const char* phase;
        int splash;
        uint8_t asleep;
    } const cases[] = {{"splash", 1, 0}, {"after the splash", 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phase);
        st = ButtonState{};
        events.clear();
        w->startInitThread = c.splash;
        w->KeysAsleep = c.asleep;
        Hold(0x01, 0.1);
        Hold(0, 0.1);
        Hold(kServiceButtons, 0.1);
        w->startInitThread = 0;
        w->KeysAsleep = 0;
        Hold(kServiceButtons, 1.0);  // well past a long press
        Hold(0, 0.1);
        EXPECT_TRUE(events.empty());
        Hold(0x10, 0.1);
        Hold(0, 0.1);
        EXPECT_EQ(events, (std::vector<KeyEvent>{{5, 0, 0}}));
    }
}

}  // namespace
