#pragma once
// The presses and releases asked of the virtual panel, applied to the
// simulated GPIO block one after the other, each level held long enough for
// the controller to take it: its debounce needs six sightings, so a release
// and the next press sent back to back would leave no release to see. A
// level is held until the controller has looked at it kLooks times (it
// counts its looks in the block), or kLookTimeout at the most, never shorter
// than kMinHold, and a press never shorter than it was made; clicks faster
// than that wait their turn. Without a controller behind the block (its count
// has not moved for kNoController) only kMinHold is kept. The caller passes
// the time, so the queue runs on a test clock too.

#include <chrono>
#include <cstdint>
#include <deque>

#include "gpio_file.h"

class ButtonQueue {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr uint32_t kLooks = 20;
    static constexpr auto kMinHold = std::chrono::milliseconds(30);
    static constexpr auto kLookTimeout = std::chrono::seconds(1);
    static constexpr auto kNoController = std::chrono::seconds(2);

    ButtonQueue(GpioFile* gpio, Clock::time_point now);

    // Queues a press or a release of button n (1..6) and applies what is
    // due. A change that the changes before it already make is dropped.
    // False for a bad n.
    bool Push(int n, bool press, Clock::time_point now);
    // Applies the changes that are due. Returns how long until the next one
    // may be, or a negative duration when none waits.
    Clock::duration Apply(Clock::time_point now);
    // Drops what waits and releases the buttons pressed through the queue;
    // returns their bits (bit n - 1 for button n).
    unsigned ReleaseAll();

private:
    struct Change {
        int n;
        bool press;
        Clock::time_point came;
    };
    void Watch(Clock::time_point now);
    Clock::duration HeldFor(const Change& c) const;
    bool Due(const Change& c, Clock::time_point now) const;
    bool PressedAfterQueue(int n) const;

    GpioFile* gpio_;
    std::deque<Change> waiting_;
    bool applied_ = false;  // the times below are those of the last change applied
    Clock::time_point appliedAt_{}, cameAt_{};
    uint32_t looksAtApply_ = 0;
    uint32_t looks_ = 0;              // the count when last read
    Clock::time_point looksMoved_{};  // when it was last seen to change
    unsigned held_ = 0;               // bit n - 1: button n pressed through the queue
};
