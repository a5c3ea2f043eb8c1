#include "input/buttons.h"

#include "core/works.h"

namespace {
// Only the service combination counts while the splash runs.
void ServiceCombination(works* w, ButtonState& st, uint32_t level) {
    bool held = true;
    for (int n = 1; n <= kNumButtons; n++)
        if ((kServiceButtons >> (n - 1)) & 1) held = held && RawButton(level, n) == 0;
    if (!held) {
        st.combo = 0;
        return;
    }
    if (st.combo >= kServicePasses)
        w->EnableDebug = 2;  // this run only: the setup file keeps its value
    else
        st.combo++;
}

bool OthersReleased(const ButtonState& st, int i) {
    for (int j = 0; j < kNumButtons; j++)
        if (j != i && st.stable[j] == 0) return false;
    return true;
}

// A change is taken on its sixth sighting, consecutive or not, and only
// while no other button is down: one button at a time.
void Debounce(ButtonState& st, uint32_t level) {
    for (int i = 0; i < kNumButtons; i++) {
        const int raw = RawButton(level, i + 1);
        if (raw == st.stable[i]) continue;
        if (st.count[i] <= 4) {
            st.count[i]++;
        } else if (OthersReleased(st, i)) {
            st.stable[i] = int8_t(raw);
            st.count[i] = 0;
        }
    }
}

double Threshold(const works* w, int repeats) {
    if (repeats <= 0) return w->TIME_LONG_PRESS;
    return repeats <= 14 ? 0.1 : 0.02;
}

void Hold(works* w, ButtonState& st, int n, ButtonClock::time_point now, const KeyCall& key) {
    const uint8_t b = uint8_t(1u << (n - 1));
    const int i = n - 1;
    if (st.timing == 0 && st.stable[i] == 0) {
        st.t0 = now;
        st.timing |= b;
    }
    if ((st.timing & b) && st.stable[i] == 0 && !(st.longMask & b)) {
        const double elapsed = std::chrono::duration<double>(now - st.t0).count();
        const double margin = elapsed - Threshold(w, st.repeats);
        if (margin > -kAlertLead) w->AlertFlags |= 0x01;
        if (margin > 0) {
            st.longMask |= b;
            if (key(n, st.longMask)) {
                st.longMask &= uint8_t(~b);
                st.repeats++;
                st.t0 = now;  // the next repeat is timed from here
            }
        }
    }
    if (st.stable[i] != st.reported[i]) {
        // A short press is delivered on release, unless its long press was.
        if (st.stable[i] == 1 && !(st.longMask & b) && st.reported[i] != -1) key(n, 0);
        st.reported[i] = st.stable[i];
        if (st.stable[i] == 1) {
            st.timing &= uint8_t(~b);
            st.longMask &= uint8_t(~b);
            st.repeats = 0;
        }
    }
}

// Bit n - 1 for each button n that the level word shows down.
uint8_t Pressed(uint32_t level) {
    uint8_t down = 0;
    for (int n = 1; n <= kNumButtons; n++)
        if (RawButton(level, n) == 0) down |= uint8_t(1u << (n - 1));
    return down;
}

// A button held since the start-up phase reads released until it is let go:
// pressed before the panel was ready, it is no key.
uint32_t WithoutStartPresses(ButtonState& st, uint32_t level) {
    for (int n = 1; n <= kNumButtons; n++) {
        const uint8_t b = uint8_t(1u << (n - 1));
        if (!(st.startHeld & b)) continue;
        if (RawButton(level, n) == 1)
            st.startHeld &= uint8_t(~b);
        else
            level |= 1u << (21 + n);
    }
    return level;
}

bool AnyDown(const ButtonState& st) {
    for (int i = 0; i < kNumButtons; i++)
        if (st.stable[i] == 0) return true;
    return false;
}
}  // namespace

void ButtonPass(works* w, ButtonState& st, uint32_t level, const ButtonNow& now, const KeyCall& key) {
    if (w->startInitThread != 0 || w->KeysAsleep) {
        ServiceCombination(w, st, level);
        st.startHeld = Pressed(level);
        return;
    }
    Debounce(st, WithoutStartPresses(st, level));
    // Hold looks at the time of a button that is down only.
    const ButtonClock::time_point t = AnyDown(st) ? now() : ButtonClock::time_point{};
    for (int n = 1; n <= kNumButtons; n++) Hold(w, st, n, t, key);
}
